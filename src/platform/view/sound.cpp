/*
 * Turns requests from sound sources into numbered entries in a shared ring, which readers follow
 * by sequence number. A source drops requests for a missing clip or while muted, clamps the
 * volume, and records the current frame with the clip.
 */
#include "platform/view/sound.h"

#include "platform/core/codecs.h"

#include <algorithm>

namespace throng {

void SoundLog::record(PlayedSound sound) {
    if (history_.capacity() < kHistoryLimit) history_.reserve(kHistoryLimit);
    sound.sequence = ++lastSequence_;
    if (history_.size() < kHistoryLimit) {
        history_.push_back(std::move(sound));
    } else {
        history_[oldest_] = std::move(sound);
        // Once the ring is full, the slot after the one just overwritten holds the oldest sound.
        oldest_ = (oldest_ + 1) % kHistoryLimit;
    }
}

SoundLog::History SoundLog::since(std::uint64_t sequence) const {
    const std::size_t kept = history_.size();
    // With 600 sounds recorded and 512 kept, oldest_ is 88; since(597) finds 3 newer ones,
    // starting at (88 + 512 - 3) % 512 = 85, which holds number 598.
    const std::size_t newer =
        sequence >= lastSequence_ ? 0 : std::size_t(std::min<std::uint64_t>(lastSequence_ - sequence, kept));
    // The newest `newer` entries end just before oldest_ (or at the end, while the ring fills).
    const std::size_t first = kept == 0 ? 0 : (oldest_ + kept - newer) % kept;
    return {history_, first, newer};
}

int SoundLog::count(std::string_view clip) const {
    return int(std::count_if(history_.begin(), history_.end(),
                             [&](const PlayedSound& s) { return s.clip == clip; }));
}

void SoundSource::describe(KindBuilder<SoundSource>& k) {
    k.field("clip", &SoundSource::clip);
    k.field("volume", &SoundSource::volume);
    k.field("mute", &SoundSource::mute);
    k.field("loop", &SoundSource::loop);
    k.field("playOnStart", &SoundSource::playOnStart);
    k.operation("play", &SoundSource::play);
    k.operation("stop", &SoundSource::stop);
}

void SoundSource::onStart() {
    if (playOnStart) play();
}

void SoundSource::play() {
    if (!clip || mute) return;
    // Playing a clip that does not loop also ends an earlier loop's playing state.
    playing_ = loop;
    world().service<SoundLog>().record(
        {clip.name, time().frameCount(), glm::clamp(volume, 0.0f, 1.0f), loop, &object()});
}

void SoundSource::playOneShot(const SoundClip& other, float volumeScale) {
    if (!other || mute) return;
    world().service<SoundLog>().record(
        {other.name, time().frameCount(), glm::clamp(volume * volumeScale, 0.0f, 1.0f), false, &object()});
}

} // namespace throng
