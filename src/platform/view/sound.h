#pragma once
// Sound on the model side: sources ask for clips to play and the world keeps what was asked,
// frame by frame. The desktop front end drains the queue and plays it; tests and traces read the
// history. Nothing here makes a sound.

#include "platform/core/world.h"

#include <cstdint>
#include <string>
#include <vector>

namespace throng {

struct PlayedSound {
    std::string clip;
    std::int64_t frame = 0; // world.time.frameCount() when it was asked for
    float volume = 1;
    bool loop = false;
    Ref<SceneObject> source; // where it plays from; absent once that object is gone
};

class SoundLog : public Service {
public:
    // Kept for tests and traces; the oldest entries go first past this many. The history and the
    // queue take their whole room with the first sound, so a long session's memory stays flat.
    static constexpr std::size_t kHistoryLimit = 512;

    // The newest sounds asked for, oldest first.
    class History {
    public:
        std::size_t size() const { return ring_->size(); }
        const PlayedSound& operator[](std::size_t i) const { return (*ring_)[(oldest_ + i) % ring_->size()]; }

    private:
        friend class SoundLog;
        History(const std::vector<PlayedSound>& ring, std::size_t oldest) : ring_(&ring), oldest_(oldest) {}
        const std::vector<PlayedSound>* ring_;
        std::size_t oldest_;
    };

    void record(PlayedSound sound);
    // What was asked for since the last call (the front end plays these); at most the last
    // kHistoryLimit when nothing takes them.
    std::vector<PlayedSound> takePending();
    History history() const { return {history_, oldest_}; }
    // How many times a clip was asked for, within the history.
    int count(std::string_view clip) const;
    void clear() { history_.clear(), oldest_ = 0, pending_.clear(); }

private:
    std::vector<PlayedSound> history_; // a ring once full: oldest_ is where the next sound goes
    std::size_t oldest_ = 0;
    std::vector<PlayedSound> pending_;
};

class SoundSource : public Component {
public:
    static constexpr const char* kindName = "SoundSource";
    SoundClip clip;
    float volume = 1; // 0..1
    bool mute = false;
    bool loop = false;
    bool playOnStart = false;

    static void describe(KindBuilder<SoundSource>& k);
    void onStart() override;

    // Plays `clip` (nothing when there is none or the source is muted).
    void play();
    // Plays another clip over whatever this source plays, at volume × volumeScale.
    void playOneShot(const SoundClip& other, float volumeScale = 1);
    void stop() { playing_ = false; }
    // Whether play() was asked for a looping clip and not stopped; one-shots do not count.
    bool isPlaying() const { return playing_; }

private:
    bool playing_ = false;
};

} // namespace throng
