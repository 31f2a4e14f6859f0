// The true-peak meter against libebur128's on the same samples: the block skip must never change
// the answer, at every rate class and on material whose peak comes after long quiet stretches.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/true_peak.h"

namespace quorvel::test {
namespace {

// libebur128 keeps one peak per channel, so the loudest channel is taken before the change to
// decibels. The peak has to be above zero: silence would give log10(0), minus infinity, which is
// why the silence test reads the meter directly.
double reference_db(const std::vector<float>& samples, int channels, int rate) {
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels),
                                        static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
    // The library counts frames, not samples: a stereo vector of 352800 floats is 176400 frames.
    ebur128_add_frames_float(state, samples.data(), samples.size() / channels);
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double p = 0.0;
        ebur128_true_peak(state, static_cast<unsigned>(c), &p);
        peak = std::max(peak, p);
    }
    ebur128_destroy(&state);
    return 20.0 * std::log10(peak);
}

// Feeds the meter in steps of `piece` frames, then folds the channels exactly as reference_db
// does, so a difference comes from the metering and not from the conversion.
double ours_db(const std::vector<float>& samples, int channels, int rate, std::size_t piece) {
    TruePeakMeter meter(channels, rate);
    const std::size_t frames = samples.size() / channels;
    // The last piece is whatever is left: 176400 frames in pieces of 100000 are added as 100000
    // and 76400.
    for (std::size_t at = 0; at < frames; at += piece)
        meter.add(samples.data() + at * channels, std::min(piece, frames - at));
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) peak = std::max(peak, meter.peak(c));
    return 20.0 * std::log10(peak);
}

TEST(TruePeak, AgreesWithLibebur128AtEveryRateWhateverTheBlocks) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::function<float(std::size_t frame, int channel, int rate)> sample;
    };
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 generator(11);
    std::normal_distribution<float> gauss(0.0f, 0.25f);
    // Sized for the longest noise case, two channels of four seconds at 192 kHz. Its last index is
    // 2 * 767999 + 1 = 1535999, the final element; a longer run needs a larger buffer.
    std::vector<float> noise(2 * 192000 * 4);
    for (float& s : noise) s = gauss(generator);
    const double pi = std::numbers::pi;
    const Case cases[] = {
        // A quarter of the rate, sampled 45 degrees off its crests: every sample misses the peak.
        {"rate / 4, off its crests", 44100, 2,
         [&](std::size_t f, int, int r) {
             // The phase moves 90 degrees a sample from 45, so each sample has magnitude 0.5 *
             // 0.707 = 0.354 while the wave reaches 0.5. A plain sample peak would read 3 dB low.
             return float(0.5 * std::sin(2 * pi * (r / 4.0) * f / r + pi / 4));
         }},
        {"noise, 48 kHz", 48000, 2, [&](std::size_t f, int c, int) { return noise[2 * f + c]; }},
        {"noise, 96 kHz (two times)", 96000, 2,
         [&](std::size_t f, int c, int) { return noise[2 * f + c]; }},
        {"noise, 192 kHz (the samples)", 192000, 2,
         [&](std::size_t f, int c, int) { return noise[2 * f + c]; }},
        {"clipped 18 kHz, mono", 44100, 1,
         [&](std::size_t f, int, int r) {
             return float(std::clamp(1.3 * std::sin(2 * pi * 18000.0 * f / r), -1.0, 1.0));
         }},
        // Quiet for three seconds, one loud burst, quiet again, then a slightly louder burst on
        // the other channel: blocks the skip passes over lie on both sides of each peak.
        {"late peaks after quiet stretches", 44100, 2,
         [&](std::size_t f, int c, int r) {
             const double t = double(f) / r;
             double v = 0.05 * std::sin(2 * pi * 440 * t);
             if (c == 0 && t > 3.0 && t < 3.01) v = 0.7 * std::sin(2 * pi * 11025 * t + 0.3);
             // Between 3.5 and 3.5002 s lie 8 frames at 44.1 kHz, so this peak can fall inside one
             // small piece.
             if (c == 1 && t > 3.5 && t < 3.5002) v = 0.72 * std::sin(2 * pi * 10000 * t + 1.1);
             return float(v);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::size_t frames = static_cast<std::size_t>(k.rate) * 4;
        std::vector<float> samples(frames * k.channels);
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < k.channels; ++c)
                samples[f * k.channels + c] = k.sample(f, c, k.rate);
        const double reference = reference_db(samples, k.channels, k.rate);
        // One frame, 10 ms at 44.1 kHz, and over two seconds at that rate: the meter must carry
        // its state from one add to the next for these to agree.
        for (std::size_t piece : {std::size_t{1}, std::size_t{441}, std::size_t{100000}}) {
            EXPECT_NEAR(ours_db(samples, k.channels, k.rate, piece), reference, 0.01)
                << "added " << piece << " frames at a time";
        }
    }
}

TEST(TruePeak, SilenceReadsZeroAndTheFactorFollowsTheRate) {
    TruePeakMeter meter(2, 44100);
    const std::vector<float> silence(2 * 10000, 0.0f);
    meter.add(silence.data(), 10000);
    EXPECT_EQ(meter.peak(0), 0.0);
    EXPECT_EQ(meter.peak(1), 0.0);
    // Rate times factor is 192 kHz in all three checks: 48000 * 4, 96000 * 2 and 192000 * 1.
    EXPECT_EQ(TruePeakMeter(2, 48000).factor(), 4);
    EXPECT_EQ(TruePeakMeter(2, 96000).factor(), 2);
    EXPECT_EQ(TruePeakMeter(1, 192000).factor(), 1);
}

}  // namespace
}  // namespace quorvel::test
