// The audio server goes away while music plays and comes back: the engine says so within a
// second, stays responsive, and its output ports carry the same track again without anybody
// doing anything.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "audio/engine.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "jack_harness.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* JACK_API = "JACK Audio Connection Kit";
// The playback client of the ALSA plugin ("jack" device, the default of the default host API).
const std::string ALSA_JACK_CLIENT = "\\.P\\." + std::to_string(getpid()) + "\\.[0-9]+:";

std::filesystem::path level_file(const std::filesystem::path& path, float level) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    const std::vector<float> samples(2 * 2 * 44100, level);
    sf_writef_float(file, samples.data(), 2 * 44100);
    sf_close(file);
    return path;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class JackDeviceLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<JackTestServer>(dir / "jackd.log");
        ASSERT_TRUE(server->start()) << read_text(server->log_file());
    }
    void TearDown() override {
        engine.reset();
        server->stop();
        if (HasFailure()) std::printf("jackd output:\n%s\n", read_text(server->log_file()).c_str());
    }

    // Made once the server runs, and again until PortAudio lists it (a busy server can refuse
    // the first connection).
    AudioEngine& make_engine() {
        const bool listed = wait_for(
            [&] {
                engine.reset();
                engine = std::make_unique<AudioEngine>(config, &log);
                const auto devices = engine->list_devices();
                return std::any_of(devices.begin(), devices.end(), [](const DeviceRecord& d) {
                    return d.name == "system" && d.hostapi == JACK_API;
                });
            },
            30000ms);
        EXPECT_TRUE(listed) << "PortAudio never listed the JACK server's device";
        return *engine;
    }

    TempDir dir;
    Config config{dir / "config.json"};
    ActivityLog log{dir / "activity.log"};
    std::unique_ptr<JackTestServer> server;
    std::unique_ptr<AudioEngine> engine;
};

TEST_F(JackDeviceLoss, ServerStoppedAndStartedAgainMusicPlaysOn) {
    auto& e = make_engine();
    ASSERT_TRUE(e.start().ok);
    e.set_music_volume(100);
    ASSERT_EQ(e.start_music(level_file(dir / "song.wav", 0.25f), {.loop = true}), std::nullopt);
    {
        JackCapture capture("capture-before");
        ASSERT_TRUE(capture.ok());
        ASSERT_TRUE(capture.connect_from(ALSA_JACK_CLIENT, 10s)) << capture.output_ports();
        const auto before = capture.sounding_cycles();
        ASSERT_TRUE(wait_for([&] { return capture.sounding_cycles() > before + 10; }, 5000ms));
    }

    const auto stopping = Clock::now();
    server->stop();
    const auto gone = Clock::now();
    std::vector<std::string> said;
    // Meanwhile the interface thread's calls never wait for the device layer.
    Clock::duration slowest{};
    const auto drain = [&] {
        const auto began = Clock::now();
        for (auto& s : e.drain_notices()) said.push_back(std::move(s));
        e.drain_events();
        (void)e.status();
        slowest = std::max(slowest, Clock::now() - began);
        return !said.empty();
    };
    ASSERT_TRUE(wait_for(drain, 10000ms)) << "no sentence after the server went";
    const auto noticed = Clock::now();
    EXPECT_EQ(said, std::vector<std::string>{
                        "The audio output was lost. Quorvel will reconnect when it is back."});
    std::printf(
        "server stop took %.0f ms; lost noticed %.0f ms after the stop began, %.0f ms after "
        "the server had gone\n",
        ms(gone - stopping), ms(noticed - stopping), ms(noticed - gone));
    EXPECT_LE(noticed - gone, 1000ms);
    EXPECT_FALSE(e.audio_ok());
    // A retry or two while nothing is there; the track waits where it was.
    const double position = e.main_position();
    said.clear();
    wait_for([&] { return drain() && false; }, 4500ms);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(e.main_position(), position);
    EXPECT_TRUE(e.is_playing());

    ASSERT_TRUE(server->start()) << read_text(server->log_file());
    const auto up = Clock::now();
    JackCapture capture("capture-after");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(ALSA_JACK_CLIENT, 5s)) << capture.output_ports();
    const auto before = capture.sounding_cycles();
    ASSERT_TRUE(wait_for([&] { return capture.sounding_cycles() > before; }, 5000ms));
    const auto sounding = Clock::now();
    std::printf("music on the output ports again %.0f ms after the server was back\n",
                ms(sounding - up));
    EXPECT_LE(sounding - up, 5000ms);
    EXPECT_NEAR(capture.peak(), 0.25f, 1e-3f);
    ASSERT_TRUE(wait_for(drain, 5000ms));
    EXPECT_EQ(said, std::vector<std::string>{"Audio ready."});
    EXPECT_TRUE(e.audio_ok());
    EXPECT_TRUE(wait_for([&] { return e.main_position() > position; }, 5000ms));
    std::printf("slowest interface-thread call during the loss: %.1f ms\n", ms(slowest));
    EXPECT_LT(slowest, 100ms);
}

}  // namespace
}  // namespace quorvel::test
