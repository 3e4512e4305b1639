#pragma once
// The game's sounds, made when the front end starts rather than shipped: short mono PCM clips.

#include <cstdint>
#include <string_view>
#include <vector>

namespace throng {

enum class SynthClip : std::uint8_t { Recruit, Explosion, Click };

inline constexpr int kSynthSampleRate = 44100;

// 16-bit mono samples at kSynthSampleRate.
std::vector<std::int16_t> synthesize(SynthClip clip);

// The same samples wrapped as a WAV file in memory (what SDL_mixer loads).
std::vector<std::uint8_t> wavFile(const std::vector<std::int16_t>& samples,
                                  int sampleRate = kSynthSampleRate);

} // namespace throng
