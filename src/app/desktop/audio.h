#pragma once
// Sound output through SDL2_mixer: plays what the world's sound log says was asked for, reading
// the log and never changing it. The
// recruit, explosion and click sounds are made at start; other clips are read from
// assets/<name>.wav or .ogg when there.

#include "platform/core/world.h"
#include "platform/view/sound.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Mix_Chunk;

namespace throng {

class AudioOutput {
public:
    AudioOutput() = default;
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // False with a reason when there is no audio device; the game then runs silent.
    bool open(const std::filesystem::path& assetFolder, std::string& problem);
    bool isOpen() const { return open_; }

    bool muted = false;

    // Plays (or, muted, just drops) the clips asked for since the last call, each once.
    void play(const World& world);
    // The number of the last sound taken from the world's sound log; 0 before the first.
    std::uint64_t lastTaken() const { return reader_.last(); }
    // Holds every playing sound while the game is in the background, and lets them go on.
    void setPaused(bool paused);
    // Clips asked for that had no sound, once each.
    const std::vector<std::string>& unknownClips() const { return unknownClips_; }

private:
    Mix_Chunk* chunkFor(const std::string& clip);

    bool open_ = false;
    SoundReader reader_;
    std::filesystem::path assetFolder_;
    std::map<std::string, Mix_Chunk*> chunks_; // by clip name; nullptr = none
    std::map<int, Mix_Chunk*> made_;           // the made sounds, by SynthClip
    std::vector<std::string> unknownClips_;
};

} // namespace throng
