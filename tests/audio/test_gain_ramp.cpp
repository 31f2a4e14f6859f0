/*
 * Checks the gain ramp that scales interleaved float samples in place, moving linearly from a
 * start gain to an end gain. Both ends are inclusive: the first frame gets the start, the last
 * gets the end, and the channels of a frame share one gain. The tests compare single blocks with
 * tables of expected gains, then cover unity gain and empty blocks, and finally chain blocks by
 * handing each one's end gain to the next as its start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/dsp/gain_ramp.h"

namespace quorvel {
namespace {

// With every sample at 1.0, the processed block holds the applied gains themselves.
std::vector<float> ones(std::size_t frames, std::size_t channels) {
    return std::vector<float>(frames * channels, 1.0f);
}

TEST(GainRamp, AppliesTheExpectedGainPerFrame) {
    struct Case {
        const char* name;
        double start, end;
        std::vector<float> gains;  // expected gain of each frame
    };
    // Over n frames the step is (end - start) / (n - 1): five frames from 0 to 1 give 1/4. A
    // single frame has no step and takes the start. In the nearly constant case, a ramp ending
    // 5e-7 higher would fall outside the float comparison's tolerance of four representable steps.
    const Case cases[] = {
        {"constant unity", 1.0, 1.0, {1, 1, 1}},
        {"constant half", 0.5, 0.5, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"fade in over five frames", 0.0, 1.0, {0, 0.25f, 0.5f, 0.75f, 1}},
        {"fade out over three frames", 1.0, 0.0, {1, 0.5f, 0}},
        {"one frame takes the start", 0.2, 0.9, {0.2f}},
        {"nearly constant counts as constant", 0.3, 0.3 + 5e-7, {0.3f, 0.3f}},
        {"constant silence", 0.0, 0.0, {0, 0}},
    };
    for (const auto& c : cases) {
        for (std::size_t channels : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + ", channels " + std::to_string(channels));
            auto block = ones(c.gains.size(), channels);
            apply_gain_ramp(block.data(), c.gains.size(), channels, c.start, c.end);
            for (std::size_t k = 0; k < c.gains.size(); ++k)
                for (std::size_t ch = 0; ch < channels; ++ch)
                    EXPECT_FLOAT_EQ(block[k * channels + ch], c.gains[k]) << "frame " << k;
        }
    }
}

TEST(GainRamp, UnityLeavesTheBlockBitIdentical) {
    // Values that any multiplication or rounding would disturb, including a signed zero.
    std::vector<float> block = {0.1f, -0.0f, 1e-30f, -3.3333333f, 7e20f, 0.7f};
    const auto before = block;
    apply_gain_ramp(block.data(), 3, 2, 1.0, 1.0);
    // Compares bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(block.data(), before.data(), block.size() * sizeof(float)), 0);
}

TEST(GainRamp, EmptyBlockIsANoOp) {
    apply_gain_ramp(nullptr, 0, 2, 0.0, 1.0);
    StereoBuffer empty;
    apply_gain_ramp(empty, 0.0, 1.0);
    EXPECT_TRUE(empty.empty());
}

TEST(GainRamp, ConsecutiveBlocksJoinOnTheSameGain) {
    // A fade split into blocks the way the music voice does it: each block runs from the gain
    // where the previous one ended, so the ramp is continuous and monotonic across blocks.
    constexpr std::size_t kFrames = 64;
    std::vector<float> gains;
    double g = 1.0;
    for (int b = 0; b < 8; ++b) {
        StereoBuffer block(kFrames);
        std::fill(block.samples.begin(), block.samples.end(), 1.0f);
        // 0.125 is exact in binary, so eight steps take 1.0 to exactly 0 and the last gain can be
        // compared without tolerance.
        const double next = g - 0.125;
        apply_gain_ramp(block, g, next);
        EXPECT_FLOAT_EQ(block.samples.front(), static_cast<float>(g));
        EXPECT_FLOAT_EQ(block.samples.back(), static_cast<float>(next));
        for (std::size_t k = 0; k < kFrames; ++k) {
            EXPECT_EQ(block.samples[2 * k], block.samples[2 * k + 1]);
            gains.push_back(block.samples[2 * k]);
        }
        g = next;
    }
    // Equal neighbours are allowed because a joining gain appears twice, such as 0.875 at the end
    // of the first block and the start of the second.
    for (std::size_t i = 1; i < gains.size(); ++i) EXPECT_LE(gains[i], gains[i - 1]) << i;
    EXPECT_EQ(gains.back(), 0.0f);
}

}  // namespace
}  // namespace quorvel
