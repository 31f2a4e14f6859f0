// The output meter as the clock reads it: loudness and peak of a known tone, how long the output
// has been quiet, how much of it touched full scale, and what a late reader loses.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/taps/output_meter.h"

namespace quorvel::test {
namespace {

constexpr int RATE = 44100;

// `seconds` of output at `peak` (a 997 Hz tone on both channels; 0 for silence), taken in
// 256-frame blocks as the callback hands them over and read every eight blocks.
void play(OutputMeter& meter, double seconds, double peak) {
    static std::size_t frame = 0;
    std::vector<float> block(2 * 256);
    const auto blocks = static_cast<int>(seconds * RATE / 256);
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t f = 0; f < 256; ++f, ++frame) {
            const auto v = static_cast<float>(
                peak * std::sin(2.0 * std::numbers::pi * 997.0 * double(frame) / RATE));
            block[2 * f] = block[2 * f + 1] = v;
        }
        meter.take(block.data(), 256);
        if (b % 8 == 7) meter.update();
    }
    meter.update();
}

TEST(OutputMeter, ToneSilenceAndFullScaleAsTheClockReadsThem) {
    OutputMeter meter(RATE, -50.0);
    EXPECT_FALSE(meter.figures().heard);
    play(meter, 4.0, 0.1);  // -20 dBFS on both channels: -20 LUFS
    OutputMeter::Figures f = meter.figures();
    EXPECT_TRUE(f.heard);
    EXPECT_NEAR(f.short_term_lufs, -20.0, 0.2);
    EXPECT_NEAR(f.peak_dbfs, -20.0, 0.1);
    EXPECT_EQ(f.quiet_seconds, 0.0);
    EXPECT_EQ(f.clipping_share, 0.0);

    play(meter, 3.2, 0.0);
    f = meter.figures();
    EXPECT_NEAR(f.quiet_seconds, 3.2, 0.11);
    EXPECT_TRUE(std::isinf(f.peak_dbfs));  // nothing left of the tone in the last three seconds
    EXPECT_TRUE(f.heard);

    play(meter, 2.0, 0.99);  // pushed to full scale
    EXPECT_DOUBLE_EQ(meter.figures().clipping_share, 1.0);
    play(meter, 1.0, 0.1);
    // Half of the last two seconds, to a block of 100 ms.
    EXPECT_NEAR(meter.figures().clipping_share, 0.5, 0.051);
    EXPECT_EQ(meter.figures().quiet_seconds, 0.0);
    EXPECT_EQ(meter.figures().dropped, 0u);
}

TEST(OutputMeter, AReaderTooLateLosesWhatTheRingCouldNotHoldAndCountsIt) {
    OutputMeter meter(RATE, -50.0, 1.0);
    std::vector<float> block(2 * 256, 0.1f);
    for (int b = 0; b < 400; ++b) meter.take(block.data(), 256);  // 2.3 s, never read
    meter.update();
    EXPECT_EQ(meter.figures().dropped, 400u * 256u - static_cast<std::uint64_t>(RATE));
}

}  // namespace
}  // namespace quorvel::test
