// AAC (ADTS) and M4A files heard at the engine's output port on a real JACK server: decoded as
// sound effects and streamed as music, at the server's rate and resampled from 48 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

#include "aac_encoder.h"
#include "audio/decode.h"
#include "audio/engine.h"
#include "audio/engine_test_access.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "jack_harness.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* JACK_API = "JACK Audio Connection Kit";
const std::string PORTAUDIO_CLIENT = "^PortAudio[^:]*:";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Left: a 0.5 sine at 440 Hz; right: silence. Written as AAC by FFmpeg's encoder.
void write_tone(const std::filesystem::path& path, AacContainer container, int rate,
                double seconds) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> samples(2 * frames, 0.0f);
    for (std::size_t k = 0; k < frames; ++k)
        samples[2 * k] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * k / rate));
    ASSERT_EQ(write_aac(path, container, rate, 2, samples), "");
}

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

class JackAac : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<JackTestServer>(dir / "jackd.log");
        ASSERT_TRUE(server->start()) << "jackd did not come up:\n" << read_text(server->log_file());
        config.set("audio", "host_api", JACK_API);
        config.set("audio", "output_device", "system");
        // PortAudio lists the server's device once it has taken PortAudio's client in.
        const bool listed = wait_for(
            [&] {
                engine.reset();
                engine = std::make_unique<AudioEngine>(config, &log);
                for (const auto& d : engine->list_devices())
                    if (d.name == "system" && d.hostapi == JACK_API) return true;
                return false;
            },
            30000ms);
        ASSERT_TRUE(listed) << "PortAudio never listed the JACK server's device";
        ASSERT_EQ(engine->start().message, "Audio ready.");
        capture = std::make_unique<JackCapture>("capture-aac");
        ASSERT_TRUE(capture->ok());
        ASSERT_TRUE(capture->connect_from(PORTAUDIO_CLIENT, 10s)) << capture->output_ports();
    }
    void TearDown() override {
        capture.reset();
        engine.reset();
        if (server) server->stop();
        if (HasFailure()) std::printf("jackd output:\n%s\n", read_text(server->log_file()).c_str());
    }

    // The left channel's peak over 20 sounding cycles, once the sound has begun: the codec
    // smears the tone's abrupt start into a few larger swings.
    float heard_peak() {
        auto before = capture->sounding_cycles();
        EXPECT_TRUE(wait_for([&] { return capture->sounding_cycles() > before + 20; }, 10000ms));
        capture->reset_peak();
        before = capture->sounding_cycles();
        EXPECT_TRUE(wait_for([&] { return capture->sounding_cycles() > before + 20; }, 10000ms));
        return capture->channel_peak(0);
    }

    TempDir dir;
    Config config{dir / "config.json"};
    ActivityLog log{dir / "activity.log"};
    std::unique_ptr<JackTestServer> server;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<JackCapture> capture;
};

TEST_F(JackAac, PlaysAsASoundEffect) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.file;
        write_tone(path, c.container, c.rate, 2.0);
        auto decoded = load_audio_memory(path, engine->rate());
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        ASSERT_TRUE(engine->trigger_sfx(
            std::make_shared<const StereoBuffer>(std::move(decoded.buffer)), "q"));
        // 0.5 at the default effects volume of 80, give or take the codec.
        EXPECT_NEAR(heard_peak(), 0.4f, 0.03f);
        EXPECT_LT(capture->channel_peak(1), 0.01f);
        engine->stop_all_sfx();
        ASSERT_TRUE(wait_for([&] { return internals(*engine)._sfx_voice_count() == 0; }, 5000ms));
    }
}

TEST_F(JackAac, PlaysAsMusicToTheEnd) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.file;
        write_tone(path, c.container, c.rate, 1.5);
        ASSERT_EQ(engine->start_music(path), std::nullopt);
        // 0.5 at the default music volume of 80.
        EXPECT_NEAR(heard_peak(), 0.4f, 0.03f);
        EXPECT_LT(capture->channel_peak(1), 0.01f);
        std::vector<EngineEvent> events;
        ASSERT_TRUE(wait_for(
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
