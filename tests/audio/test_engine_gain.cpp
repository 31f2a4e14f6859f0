// A fixed gain given at the start of a track, a preview or an effect: heard at that level from
// the first block to the last, before the limiter.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/dsp/soft_limit.h"
#include "engine_transport_support.h"

namespace quorvel::test {
namespace {

enum class Start { music, cue, effect };

// The master output's left sample level over `blocks` blocks: the same in every block, or NaN.
float steady_level(Console& d, int blocks) {
    float level = std::nanf("");
    for (int i = 0; i < blocks; ++i) {
        const auto& out = d.block();
        for (std::size_t k = 0; k < 2 * BLOCK; k += 2) {
            if (std::isnan(level)) level = out[k];
            if (std::fabs(out[k] - level) > 1e-6f) return std::nanf("");
        }
    }
    return level;
}

TEST(PlaybackGain, EveryVoiceKindPlaysAtItsGainBeforeTheLimiterAndKeepsIt) {
    struct Case {
        const char* name;
        Start start;
        float file_level;
        double gain;
    };
    const Case cases[] = {
        {"track cut by 6 dB", Start::music, 0.4f, 0.5},
        {"track raised", Start::music, 0.4f, 1.5},
        {"track raised into the limiter", Start::music, 0.8f, 1.5},
        {"cue preview on the master", Start::cue, 0.4f, 0.25},
        {"effect cut", Start::effect, 0.4f, 0.5},
        {"effect raised into the limiter", Start::effect, 0.8f, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console d;
        ASSERT_TRUE(d.started);
        d.engine->set_sfx_volume(100);
        const auto file = d.tone_file("tone", c.file_level, c.file_level, 2.0);
        switch (c.start) {
            case Start::music:
                ASSERT_EQ(d.engine->start_music(file, AudioEngine::MusicStart{.gain = c.gain}),
                          std::nullopt);
                break;
            case Start::cue:
                ASSERT_EQ(d.engine->start_cue(file, RoutingMode::master_only, c.gain),
                          std::nullopt);
                break;
            case Start::effect:
                ASSERT_TRUE(d.engine->trigger_sfx(std::make_shared<const StereoBuffer>(
                                                      std::vector<float>(2 * 44100, c.file_level)),
                                                  "e", c.gain));
                break;
        }
        // The gain comes before the limiter: a level pushed past its threshold is bent below
        // full scale, not scaled after it.
        float expected = static_cast<float>(c.file_level * c.gain);
        apply_soft_limit(&expected, 1);
        const float heard = steady_level(d, 40);
        EXPECT_NEAR(heard, expected, 1e-5f);
        EXPECT_LT(heard, 1.0f);
    }
}

TEST(PlaybackGain, MonitorPreviewPlaysAtItsGain) {
    Console d(/*separate=*/true);
    ASSERT_TRUE(d.started);
    const auto file = d.tone_file("tone", 0.4f, 0.4f, 2.0);
    ASSERT_EQ(d.engine->start_monitor(file, std::nullopt, 0.5), std::nullopt);
    for (int i = 0; i < 4; ++i) d.block();
    EXPECT_NEAR(channel_peak(d.monitor(), 0), 0.2f, 1e-5f);
    EXPECT_EQ(channel_peak(d.block(), 0), 0.0f);  // a preview is not on the master
}

}  // namespace
}  // namespace quorvel::test
