/*
 * Turns new entries of the world's sound log into SDL_mixer playback. open starts the device and
 * makes the built-in sounds; play then takes each new entry, gets its chunk through chunkFor and
 * starts it on a free channel. Chunks are kept by clip name until the destructor, and several
 * names may share one built-in chunk.
 */
#include "app/desktop/audio.h"

#include "app/desktop/synth.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <cctype>

namespace throng {

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Which made sound a clip name stands for, by the words in it.
int synthFor(const std::string& clip) {
    // Groups are tried in order and the first match wins, so "ButtonPop" gives Recruit, not Click.
    // The -1 for no match is a key made_ never holds.
    const std::string name = lower(clip);
    for (const char* word : {"recruit", "join", "pop", "collect", "pickup"})
        if (name.find(word) != std::string::npos) return int(SynthClip::Recruit);
    for (const char* word : {"explo", "bomb", "boom", "blast"})
        if (name.find(word) != std::string::npos) return int(SynthClip::Explosion);
    for (const char* word : {"click", "button", "tap"})
        if (name.find(word) != std::string::npos) return int(SynthClip::Click);
    return -1;
}

} // namespace

AudioOutput::~AudioOutput() {
    if (!open_) return;
    Mix_HaltChannel(-1);
    // chunks_ may point at chunks that made_ owns; those are skipped here and freed once below.
    for (const auto& loaded : chunks_) {
        Mix_Chunk* chunk = loaded.second;
        if (chunk && std::none_of(made_.begin(), made_.end(), [&](auto& m) { return m.second == chunk; }))
            Mix_FreeChunk(chunk);
    }
    for (auto& [id, chunk] : made_)
        Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::open(const std::filesystem::path& assetFolder, std::string& problem) {
    assetFolder_ = assetFolder;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        problem = std::string("no audio: ") + SDL_GetError();
        return false;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        problem = std::string("no audio device: ") + Mix_GetError();
        // open_ is still false here, so the destructor would not undo the subsystem's start.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(24);
    open_ = true;
    for (SynthClip clip : {SynthClip::Recruit, SynthClip::Explosion, SynthClip::Click}) {
        // The buffer must outlive the load, which reads straight from its memory; the final 1 has
        // the load close the reader.
        const std::vector<std::uint8_t> wav = wavFile(synthesize(clip));
        // SDL_mixer converts the mono 44.1 kHz file to the device's format and keeps its own copy.
        if (Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1))
            made_[int(clip)] = chunk;
    }
    return true;
}

void AudioOutput::setPaused(bool paused) {
    if (!open_) return;
    if (paused)
        Mix_Pause(-1);
    else
        Mix_Resume(-1);
}

Mix_Chunk* AudioOutput::chunkFor(const std::string& clip) {
    // A stored nullptr counts as found, so a missing clip is searched for and reported only once.
    if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
    Mix_Chunk* chunk = nullptr;
    std::error_code ec;
    // A file takes precedence over a built-in sound, and .wav over .ogg; one that fails to load
    // falls through to the next choice.
    for (const char* extension : {".wav", ".ogg"}) {
        const std::filesystem::path file = assetFolder_ / (clip + extension);
        if (std::filesystem::is_regular_file(file, ec) && (chunk = Mix_LoadWAV(file.c_str()))) break;
    }
    if (!chunk)
        if (auto it = made_.find(synthFor(clip)); it != made_.end()) chunk = it->second;
    if (!chunk) unknownClips_.push_back(clip);
    chunks_[clip] = chunk;
    return chunk;
}

void AudioOutput::play(const World& world) {
    const auto* log = world.findService<SoundLog>();
    if (!log) return;
    // Taken before the muted check, so sounds asked for in silence are dropped rather than played
    // in a burst later.
    const SoundLog::History fresh = reader_.takeNew(*log);
    if (!open_ || muted) return;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const PlayedSound& sound = fresh[i];
        Mix_Chunk* chunk = chunkFor(sound.clip);
        if (!chunk) continue;
        // A loop count of -1 repeats without end and 0 plays once. With all 24 channels busy the
        // result is -1 and the sound is skipped.
        const int channel = Mix_PlayChannel(-1, chunk, sound.loop ? -1 : 0);
        if (channel >= 0)
            Mix_Volume(channel, int(std::lround(std::clamp(sound.volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
    }
}

} // namespace throng
