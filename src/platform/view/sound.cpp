#include "platform/view/sound.h"

#include "platform/core/codecs.h"

#include <algorithm>

namespace throng {

void SoundLog::record(PlayedSound sound) {
    if (history_.capacity() < kHistoryLimit) history_.reserve(kHistoryLimit);
    if (pending_.capacity() < kHistoryLimit) pending_.reserve(kHistoryLimit);
    if (history_.size() < kHistoryLimit) {
        history_.push_back(sound);
    } else {
        history_[oldest_] = sound;
        oldest_ = (oldest_ + 1) % kHistoryLimit;
    }
    // Without a front end taking them (headless runs), the oldest half goes when the list is full.
    if (pending_.size() >= kHistoryLimit)
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(kHistoryLimit / 2));
    pending_.push_back(std::move(sound));
}

std::vector<PlayedSound> SoundLog::takePending() {
    // A copy, so the queue keeps its room.
    std::vector<PlayedSound> taken(pending_.begin(), pending_.end());
    pending_.clear();
    return taken;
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
