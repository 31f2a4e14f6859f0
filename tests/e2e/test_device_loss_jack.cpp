// The audio server goes away while music plays and comes back: the engine says so within a
// second, stays responsive, and its output ports carry the same track again without anybody
// doing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "jack_fixture.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The engine on the default device of the default host API: the ALSA plugin's "jack" device.
using JackDeviceLoss = JackEngineTest;

TEST_F(JackDeviceLoss, ServerStoppedAndStartedAgainMusicPlaysOn) {
    auto& e = make_engine();
    ASSERT_TRUE(e.start().ok);
    e.set_music_volume(100);
    ASSERT_EQ(e.start_music(write_level_wav(dir / "song.wav", 2.0, 0.25f, 0.25f), {.loop = true}),
              std::nullopt);
    {
        JackCapture capture("capture-before");
        ASSERT_TRUE(capture.ok());
        ASSERT_TRUE(capture.connect_from(ALSA_JACK_CLIENT, 10s)) << capture.output_ports();
        const auto before = capture.sounding_cycles();
        ASSERT_TRUE(eventually([&] { return capture.sounding_cycles() > before + 10; }, 5000ms));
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
    ASSERT_TRUE(eventually(drain, 10000ms)) << "no sentence after the server went";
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
    eventually([&] { return drain() && false; }, 4500ms);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(e.main_position(), position);
    EXPECT_TRUE(e.is_playing());

    ASSERT_TRUE(server->start()) << read_text(server->log_file());
    const auto up = Clock::now();
    JackCapture capture("capture-after");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(ALSA_JACK_CLIENT, 5s)) << capture.output_ports();
    const auto before = capture.sounding_cycles();
    ASSERT_TRUE(eventually([&] { return capture.sounding_cycles() > before; }, 5000ms));
    const auto sounding = Clock::now();
    std::printf("music on the output ports again %.0f ms after the server was back\n",
                ms(sounding - up));
    EXPECT_LE(sounding - up, 5000ms);
    EXPECT_NEAR(capture.peak(), 0.25f, 1e-3f);
    ASSERT_TRUE(eventually(drain, 5000ms));
    EXPECT_EQ(said, std::vector<std::string>{"Audio ready."});
    EXPECT_TRUE(e.audio_ok());
    EXPECT_TRUE(eventually([&] { return e.main_position() > position; }, 5000ms));
    std::printf("slowest interface-thread call during the loss: %.1f ms\n", ms(slowest));
    EXPECT_LT(slowest, 100ms);
}

}  // namespace
}  // namespace quorvel::test
