// The made sounds, and the output that plays what the world asked for.

#include "app/desktop/audio.h"
#include "app/desktop/synth.h"
#include "platform/view/sound.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace throng {
namespace {

TEST(Synth, ClipsAreAudibleAndLastAsLongAsTheyShould) {
    struct Row {
        SynthClip clip;
        double seconds;
    } rows[] = {{SynthClip::Recruit, 0.14}, {SynthClip::Explosion, 0.9}, {SynthClip::Click, 0.03}};
    for (const Row& row : rows) {
        const auto samples = synthesize(row.clip);
        // Sample count over rate gives seconds; the 0.005 s tolerance leaves room for rounding to
        // whole samples.
        EXPECT_NEAR(double(samples.size()) / kSynthSampleRate, row.seconds, 0.005);
        int peak = 0;
        for (std::int16_t s : samples)
            peak = std::max(peak, std::abs(int(s)));
        // Full scale for 16-bit samples is 32767, so the loudest sample must reach about a quarter
        // of it.
        EXPECT_GT(peak, 8000) << "clip " << int(row.clip) << " is nearly silent";
        EXPECT_LT(std::abs(int(samples.back())), 2000) << "clip " << int(row.clip) << " ends with a click";
    }
}

TEST(Synth, WavFileCarriesTheSamples) {
    const std::vector<std::int16_t> samples{0, 1000, -1000, 32000};
    const auto wav = wavFile(samples, 22050);
    // A 44-byte header, then four samples of two bytes each.
    ASSERT_EQ(wav.size(), 44u + 8u);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    std::uint32_t rate = 0, dataBytes = 0;
    // The rate sits at byte 24 of the header and the size of the sample data at byte 40. Copying
    // the bytes avoids a misaligned read, but takes them in the host's byte order, so these checks
    // expect a little-endian machine.
    std::memcpy(&rate, wav.data() + 24, 4);
    std::memcpy(&dataBytes, wav.data() + 40, 4);
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(dataBytes, 8u);
    std::int16_t last = 0;
    // Samples start at byte 44, so the fourth is at 44 + 3 * 2 = 50.
    std::memcpy(&last, wav.data() + 50, 2);
    EXPECT_EQ(last, 32000);
}

TEST(AudioOutput, PlaysWhatWasAskedForOnceAndNamesClipsWithoutASound) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1); // a device that plays into nothing
    AudioOutput audio;
    std::string problem;
    ASSERT_TRUE(audio.open("", problem)) << problem;
    World world;
    audio.play(world); // no sound asked for yet: no log to read
    SoundLog& sounds = world.service<SoundLog>();
    for (const char* clip : {"sounds/recruit", "sfx/Explosion", "ui/button_click", "music/theme"})
        sounds.record({clip, 0, 1.0f, false, {}});
    audio.play(world);
    // Four sounds recorded, so the count stands at 4; it runs on across calls, and the next sound
    // makes it 5.
    EXPECT_EQ(audio.lastTaken(), 4u);
    EXPECT_EQ(sounds.history().size(), 4u) << "the output leaves the log as it was";
    // Recruit, explosion and click are made at start; the theme has no file and no made sound.
    EXPECT_EQ(audio.unknownClips(), std::vector<std::string>{"music/theme"});

    sounds.record({"music/theme", 0, 1.0f, false, {}});
    audio.muted = true;
    // Playing while muted still moves past the new entry, which is why the unmuted call after it
    // finds nothing left to play.
    audio.play(world);
    audio.muted = false;
    audio.play(world);
    EXPECT_EQ(audio.lastTaken(), 5u) << "a sound dropped while muted is not played after";
    EXPECT_EQ(audio.unknownClips(), std::vector<std::string>{"music/theme"}) << "looked up once";
}

} // namespace
} // namespace throng
