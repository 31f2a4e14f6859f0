// AAC (ADTS) and M4A files heard at the engine's output port on a real JACK server: decoded as
// sound effects and streamed as music, at the server's rate and resampled from 48 kHz.
#include <gtest/gtest.h>

#include "aac_encoder.h"
#include "audio/engine_test_access.h"
#include "audio/media/decode.h"
#include "jack_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

struct Case {
    const char* name;
    AacContainer container;
    const char* file;
    int rate;
};
const Case kCases[] = {
    {"ADTS at the server's rate", AacContainer::adts, "tone.aac", 44100},
    {"M4A at 48 kHz", AacContainer::m4a, "tone48.m4a", 48000},
};

class JackAac : public JackEngineTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(JackEngineTest::SetUp());
        use_jack_system();
        ASSERT_NO_FATAL_FAILURE(start_engine());
        ASSERT_NO_FATAL_FAILURE(listen("capture-aac"));
    }

    // The left channel's peak over 20 sounding cycles, once the sound has begun: the codec
    // smears the tone's abrupt start into a few larger swings.
    float heard_peak() {
        auto before = capture->sounding_cycles();
        EXPECT_TRUE(eventually([&] { return capture->sounding_cycles() > before + 20; }, 10000ms));
        capture->reset_peak();
        before = capture->sounding_cycles();
        EXPECT_TRUE(eventually([&] { return capture->sounding_cycles() > before + 20; }, 10000ms));
        return capture->channel_peak(0);
    }
};

TEST_F(JackAac, PlaysAsASoundEffect) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.file;
        ASSERT_EQ(write_aac_tone(path, c.container, c.rate, 2.0), "");
        auto decoded = load_audio_memory(path, engine->rate());
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        ASSERT_TRUE(engine->trigger_sfx(
            std::make_shared<const StereoBuffer>(std::move(decoded.buffer)), "q"));
        // 0.5 at the default effects volume of 80, give or take the codec.
        EXPECT_NEAR(heard_peak(), 0.4f, 0.03f);
        EXPECT_LT(capture->channel_peak(1), 0.01f);
        engine->stop_all_sfx();
        ASSERT_TRUE(eventually([&] { return internals(*engine)._sfx_voice_count() == 0; }, 5000ms));
    }
}

TEST_F(JackAac, PlaysAsMusicToTheEnd) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.file;
        ASSERT_EQ(write_aac_tone(path, c.container, c.rate, 1.5), "");
        ASSERT_EQ(engine->start_music(path), std::nullopt);
        // 0.5 at the default music volume of 80.
        EXPECT_NEAR(heard_peak(), 0.4f, 0.03f);
        EXPECT_LT(capture->channel_peak(1), 0.01f);
        std::vector<EngineEvent> events;
        ASSERT_TRUE(eventually(
            [&] {
                for (auto& ev : engine->drain_events()) events.push_back(std::move(ev));
                return !events.empty();
            },
            15000ms));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, EngineEvent::Type::music_finished);
        EXPECT_EQ(events[0].label, path.stem().string());
        EXPECT_FALSE(events[0].user_stopped);
        EXPECT_EQ(events[0].error, std::nullopt);
    }
}

}  // namespace
}  // namespace quorvel::test
