#pragma once
// Sound on the model side: sources ask for clips to play and the world keeps what was asked,
// frame by frame, each with a number of its own. The desktop front end reads what is newer than
// the last number it played; tests and traces read the history. Nothing here makes a sound.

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
    Ref<SceneObject> source;    // where it plays from; absent once that object is gone
    std::uint64_t sequence = 0; // set by the log: 1 for its first sound, one more for each after
};

class SoundLog : public Service {
public:
    // The newest sounds are kept; the oldest go first past this many. The ring takes its whole
    // room with the first sound, so a long session's memory stays flat.
    static constexpr std::size_t kHistoryLimit = 512;

    // A run of kept sounds, oldest first.
    class History {
    public:
        std::size_t size() const { return size_; }
        const PlayedSound& operator[](std::size_t i) const { return (*ring_)[(first_ + i) % ring_->size()]; }

    private:
        friend class SoundLog;
        History(const std::vector<PlayedSound>& ring, std::size_t first, std::size_t size)
            : ring_(&ring), first_(first), size_(size) {}
        const std::vector<PlayedSound>* ring_;
        std::size_t first_;
        std::size_t size_;
    };

    void record(PlayedSound sound);
    // Every kept sound.
    History history() const { return since(0); }
    // The kept sounds numbered after `sequence`: a reader passes the last number it took and
    // gets each sound once. Past kHistoryLimit new sounds, the oldest of them are gone.
    History since(std::uint64_t sequence) const;
    // The number of the newest sound; 0 before the first.
    std::uint64_t lastSequence() const { return lastSequence_; }
    // How many times a clip was asked for, within the history.
    int count(std::string_view clip) const;
    // Forgets the kept sounds; the numbering goes on, so a reader misses nothing recorded after.
    void clear() { history_.clear(), oldest_ = 0; }

private:
    std::vector<PlayedSound> history_; // a ring once full: oldest_ is where the next sound goes
    std::size_t oldest_ = 0;
    std::uint64_t lastSequence_ = 0;
};

// Takes a sound log's new sounds once each: what a player of sounds keeps between frames. It
// only reads the log, so any number of readers can follow one log.
class SoundReader {
public:
    // The sounds recorded since the last call, oldest first.
    SoundLog::History takeNew(const SoundLog& log) {
        const SoundLog::History fresh = log.since(last_);
        last_ = log.lastSequence();
        return fresh;
    }
    // The number of the last sound taken; 0 before the first.
    std::uint64_t last() const { return last_; }

private:
    std::uint64_t last_ = 0;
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
