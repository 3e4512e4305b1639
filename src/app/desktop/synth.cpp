/*
 * Computes short clips sample by sample from sines, noise and decaying exponentials, and packs
 * samples into a WAV file in memory. synthesize picks a generator, which sizes its buffer from
 * kSynthSampleRate, works in floats and converts through toSample. Nothing is kept between calls,
 * so a clip comes out the same each time.
 */
#include "app/desktop/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace throng {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Clamping first keeps a loud mix from overflowing 16 bits; full scale becomes 32000, inside the
// limit of 32767.
std::int16_t toSample(float v) {
    return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32000.0f));
}

// A rising two-note blip: someone joined.
std::vector<std::int16_t> recruit() {
    const int n = kSynthSampleRate * 14 / 100;
    std::vector<std::int16_t> out(static_cast<std::size_t>(n));
    float phase = 0;
    for (int i = 0; i < n; ++i) {
        const float t = float(i) / kSynthSampleRate;
        const float frequency = t < 0.06f ? 660.0f : 990.0f;
        // Summing the phase step by step lets the pitch change at 0.06 s without a jump in the
        // wave, which would be heard as a click.
        phase += kTwoPi * frequency / kSynthSampleRate;
        // The rise reaches 1 after 2.5 ms, so the clip starts from silence.
        const float envelope = std::min(1.0f, t * 400.0f) * std::exp(-t * 18.0f);
        out[std::size_t(i)] = toSample(0.55f * envelope * (std::sin(phase) + 0.25f * std::sin(2 * phase)));
    }
    return out;
}

// Noise falling through a closing low-pass over a sinking rumble.
std::vector<std::int16_t> explosion() {
    const int n = kSynthSampleRate * 9 / 10;
    std::vector<std::int16_t> out(static_cast<std::size_t>(n));
    std::uint32_t noise = 0x12345678u;
    float filtered = 0, phase = 0;
    for (int i = 0; i < n; ++i) {
        const float t = float(i) / kSynthSampleRate;
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits over 2^23 give 0 to just under 2, so white lies between -1 and 1.
        const float white = float(noise >> 8) / float(1u << 23) - 1.0f;
        const float cutoff = 0.35f * std::exp(-t * 5.0f) + 0.02f;
        // Moves part of the way to the new noise value; as that part shrinks from 0.37 towards
        // 0.02, the fast changes fade first.
        filtered += cutoff * (white - filtered);
        phase += kTwoPi * (70.0f - 30.0f * t) / kSynthSampleRate;
        const float envelope = std::min(1.0f, t * 300.0f) * std::exp(-t * 4.5f);
        out[std::size_t(i)] = toSample(envelope * (1.6f * filtered + 0.5f * std::sin(phase)));
    }
    return out;
}

// A short tick for interface presses.
std::vector<std::int16_t> click() {
    const int n = kSynthSampleRate * 3 / 100;
    std::vector<std::int16_t> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float t = float(i) / kSynthSampleRate;
        out[std::size_t(i)] = toSample(0.5f * std::exp(-t * 220.0f) * std::sin(kTwoPi * 1800.0f * t));
    }
    return out;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(std::uint8_t(v >> (8 * k)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

} // namespace

std::vector<std::int16_t> synthesize(SynthClip clip) {
    switch (clip) {
    case SynthClip::Recruit:
        return recruit();
    case SynthClip::Explosion:
        return explosion();
    case SynthClip::Click:
        return click();
    }
    // Reached only by a value outside the enum.
    return {};
}

std::vector<std::uint8_t> wavFile(const std::vector<std::int16_t>& samples, int sampleRate) {
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    // Looping over a string_view leaves out the literal's terminating zero, which would shift the
    // header.
    for (char c : std::string_view("RIFF"))
        out.push_back(std::uint8_t(c));
    // Counts what follows these first 8 bytes: 4 for WAVE, 24 for the format chunk, 8 for the data
    // header, then the samples. A click's 1323 samples make 2646 data bytes, so 2682 here.
    put32(out, 36 + dataBytes);
    for (char c : std::string_view("WAVEfmt "))
        out.push_back(std::uint8_t(c));
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, std::uint32_t(sampleRate));
    put32(out, std::uint32_t(sampleRate) * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : std::string_view("data"))
        out.push_back(std::uint8_t(c));
    put32(out, dataBytes);
    for (std::int16_t s : samples)
        put16(out, std::uint16_t(s));
    return out;
}

} // namespace throng
