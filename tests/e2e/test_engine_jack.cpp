// The engine on real PortAudio streams under a private JACK server (dummy driver): the start
// messages, two outputs with a separate monitor, trigger-to-sound latency, a restart, the
// microphone fed by a tone client, talkover ducking and a crossfade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/engine_test_access.h"
#include "jack_fixture.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const StereoBuffer> tone(float level, std::size_t frames) {
    return std::make_shared<const StereoBuffer>(std::vector<float>(2 * frames, level));
}

class JackEngine : public JackEngineTest {
  protected:
    // Waits until the capture has seen a sounding block.
    static bool hears(const JackCapture& capture, std::chrono::milliseconds timeout = 5000ms) {
        const auto before = capture.sounding_cycles();
        return eventually([&] { return capture.sounding_cycles() > before; }, timeout);
    }
};

TEST_F(JackEngine, PortAudioListsBothJackDevices) {
    auto& e = make_engine();
    const auto devices = e.list_devices();
    auto find = [&](const std::string& name, const std::string& api) {
        return std::any_of(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
            return d.name == name && d.hostapi == api && d.out_channels >= 2;
        });
    };
    EXPECT_TRUE(find("system", JACK_API));
    EXPECT_TRUE(find("jack", "ALSA"));
}

TEST_F(JackEngine, NoStoredDeviceIsReadyAndPlays) {
    auto& e = make_engine();
    const auto result = e.start();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Audio ready.");
    EXPECT_FALSE(e.monitor_stream_active());
    // The Linux default host API is ALSA, whose default device here is the JACK plugin.
    JackCapture capture("capture-default");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(ALSA_JACK_CLIENT, 10s)) << capture.output_ports();
    ASSERT_TRUE(e.trigger_sfx(tone(0.5f, 44100), "q"));
    EXPECT_TRUE(hears(capture));
    EXPECT_NEAR(capture.peak(), 0.4f, 1e-4f);  // 0.5 at the default effects volume of 80
}

TEST_F(JackEngine, SeparateMonitorPlaysOnTheSecondOutput) {
    use_jack_system();
    config.set(keys::audio::monitor.name, "jack");
    auto& e = make_engine();
    const auto result = e.start();
    EXPECT_EQ(result.message, "Audio ready.");
    EXPECT_TRUE(e.monitor_stream_active());
    JackCapture master("capture-master");
    JackCapture monitor("capture-monitor");
    ASSERT_TRUE(master.ok() && monitor.ok());
    ASSERT_TRUE(master.connect_from(PORTAUDIO_CLIENT, 10s)) << master.output_ports();
    ASSERT_TRUE(monitor.connect_from(ALSA_JACK_CLIENT, 10s)) << monitor.output_ports();
    ASSERT_TRUE(e.trigger_sfx(tone(0.25f, 4 * 44100), "q"));
    EXPECT_TRUE(hears(master));
    EXPECT_TRUE(hears(monitor));
    EXPECT_NEAR(master.peak(), 0.2f, 1e-4f);
    EXPECT_NEAR(monitor.peak(), 0.2f, 1e-4f);
    EXPECT_NE(read_text(log.path())
                  .find("Audio started: out='system' monitor='jack' rate=44100 block=256"),
              std::string::npos);
}

TEST_F(JackEngine, UnknownStoredOutputFallsBackAndWarns) {
    config.set(keys::audio::output.name, "Studio Interface 9000");
    auto& e = make_engine();
    const auto result = e.start();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message,
              "Audio ready. The output device Studio Interface 9000 was not found; using the "
              "system default.");
    EXPECT_NE(read_text(log.path())
                  .find("WARNING: Configured output device 'Studio Interface 9000' was not found.  "
                        "Audio will use the system default.  Open Audio Settings to select a "
                        "different device."),
              std::string::npos);
    JackCapture capture("capture-fallback");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(ALSA_JACK_CLIENT, 10s)) << capture.output_ports();
    ASSERT_TRUE(e.trigger_sfx(tone(0.5f, 44100), "q"));
    EXPECT_TRUE(hears(capture));
}

TEST_F(JackEngine, TriggerReachesTheOutputPortWithinTwoBlocksAndAPeriod) {
    use_jack_system();
    auto& e = make_engine();
    ASSERT_EQ(e.start().message, "Audio ready.");
    JackCapture capture("capture-latency");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();
    std::vector<long> latencies;  // frames on the server's clock, from runs without a late cycle
    std::vector<long> cycles;     // server cycles between the call and the sound, from every run
    for (int attempt = 0; attempt < 40 && (latencies.size() < 5 || cycles.size() < 5); ++attempt) {
        // Let the output run silent for a few cycles, then trigger.
        const auto start = capture.cycles();
        ASSERT_TRUE(eventually([&] { return capture.cycles() > start + 4; }, 5000ms));
        const auto xruns = capture.xruns();
        capture.arm();
        ASSERT_TRUE(e.trigger_sfx(tone(0.5f, 512), "q"));
        ASSERT_TRUE(
            eventually([&] { return capture.cycles_to_first_sound().has_value(); }, 5000ms));
        cycles.push_back(*capture.cycles_to_first_sound());
        const auto frames = capture.frames_to_first_sound();
        if (capture.xruns() == xruns && frames) latencies.push_back(*frames);
        // Wait until the short effect is over.
        ASSERT_TRUE(eventually([&] { return internals(e)._sfx_voice_count() == 0; }, 5000ms));
        const auto quiet = capture.cycles();
        ASSERT_TRUE(eventually([&] { return capture.cycles() > quiet + 2; }, 5000ms));
    }
    std::string frames_text;
    for (long l : latencies) frames_text += std::to_string(l) + " ";
    std::string cycles_text;
    for (long c : cycles) cycles_text += std::to_string(c) + " ";
    RecordProperty("latency_frames", frames_text);
    RecordProperty("latency_cycles", cycles_text);
    std::printf("trigger-to-first-sample latency: frames %s| cycles in between %s\n",
                frames_text.c_str(), cycles_text.c_str());
    // Two engine blocks plus one server period at most: with blocks as long as periods the sound
    // comes in the first, second or third cycle after the call.
    // The frame figure is only reported: it rests on the server's estimate of its clock between
    // cycles, which is exact on an idle machine but drifts either way on a busy one.
    for (long c : cycles) EXPECT_LE(c, 2);
}

TEST_F(JackEngine, RestartWithAnotherBlockSizeKeepsPlaying) {
    use_jack_system();
    auto& e = make_engine();
    ASSERT_EQ(e.start().message, "Audio ready.");
    ASSERT_TRUE(e.trigger_sfx(tone(0.3f, 20 * 44100), "q"));
    {
        JackCapture capture("capture-before");
        ASSERT_TRUE(capture.ok());
        ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();
        EXPECT_TRUE(hears(capture));
    }
    config.set(keys::audio::buffer_size, 512);
    const auto result = e.restart();
    EXPECT_EQ(result.message, "Audio ready.");
    EXPECT_EQ(e.frames_per_block(), 512);
    EXPECT_EQ(internals(e)._master_bus().frames(), 512u);
    JackCapture capture("capture-after");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();
    EXPECT_TRUE(hears(capture));  // the effect voice survived the restart
    EXPECT_NEAR(capture.peak(), 0.24f, 1e-4f);
    EXPECT_EQ(internals(e)._sfx_voice_count(), 1u);
}

// The microphone on the JACK input: a tone client feeds the program's input port.
class JackMicrophone : public JackEngine {
  protected:
    AudioEngine& start_with_microphone() {
        use_jack_system();
        config.set(keys::audio::input.name, "system");
        config.set(keys::mic::enabled, true);
        auto& e = make_engine();
        const auto result = e.start();
        EXPECT_EQ(result.message, "Audio ready.");
        EXPECT_TRUE(e.input_open());
        EXPECT_TRUE(e.mic_active());
        return e;
    }
};

TEST_F(JackMicrophone, ToneIsHeardAtTheOutputAfterTheCushion) {
    auto& e = start_with_microphone();
    JackCapture capture("capture-mic");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();
    // Nothing before the tone: the server's own capture ports are silent.
    const auto start = capture.cycles();
    ASSERT_TRUE(eventually([&] { return capture.cycles() > start + 20; }, 5000ms));
    EXPECT_EQ(capture.peak(), 0.0f);
    // 441 Hz at 44100 Hz: every 100th sample is the crest.
    JackToneSource tone("tone-mic", 0.4f, 441.0);
    ASSERT_TRUE(tone.ok());
    capture.arm();
    ASSERT_TRUE(tone.connect_to(PORTAUDIO_CLIENT, 10s)) << tone.input_ports();
    EXPECT_TRUE(hears(capture));
    // Three input blocks are queued before the first one plays: not before the third cycle.
    ASSERT_TRUE(capture.cycles_to_first_sound().has_value());
    EXPECT_GE(*capture.cycles_to_first_sound(), 2);
    // At the default microphone gain of 0.5, after the fade-in, on both channels.
    EXPECT_TRUE(
        eventually([&] { return std::fabs(capture.channel_peak(0) - 0.2f) < 1e-4f; }, 5000ms))
        << capture.channel_peak(0);
    EXPECT_NEAR(capture.channel_peak(1), 0.2f, 1e-4f);
    // The queue between the two callbacks stays short.
    for (int i = 0; i < 50; ++i) {
        EXPECT_LE(internals(e)._mic_queued(), EngineTestAccess::MIC_MAX_BLOCKS * 256);
        const auto now = capture.cycles();
        ASSERT_TRUE(eventually([&] { return capture.cycles() > now; }, 5000ms));
    }
}

TEST_F(JackMicrophone, TalkoverDucksAPlayingTrack) {
    config.set(keys::mic::talkover_enabled, true);
    config.set(keys::mic::route_to_main, false);  // the output then carries the music alone
    auto& e = start_with_microphone();
    const auto song = write_level_wav(dir / "song.wav", 2.0, 0.5f, 0.5f);
    ASSERT_EQ(e.start_music(song, AudioEngine::MusicStart{.loop = true}), std::nullopt);
    JackCapture capture("capture-duck");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();
    ASSERT_TRUE(hears(capture));
    EXPECT_NEAR(capture.peak(), 0.4f, 1e-4f);  // the music volume of 80
    JackToneSource tone("tone-duck", 0.4f, 441.0);
    ASSERT_TRUE(tone.ok());
    ASSERT_TRUE(tone.connect_to(PORTAUDIO_CLIENT, 10s)) << tone.input_ports();
    ASSERT_TRUE(eventually([&] { return internals(e).duck_gain() == 0.3; }, 10000ms))
        << internals(e).duck_gain();
    // Give the ducked blocks time to reach the port, then measure.
    auto now = capture.cycles();
    ASSERT_TRUE(eventually([&] { return capture.cycles() > now + 8; }, 5000ms));
    capture.reset_peak();
    now = capture.cycles();
    ASSERT_TRUE(eventually([&] { return capture.cycles() > now + 20; }, 5000ms));
    EXPECT_NEAR(capture.peak(), 0.4f * 0.3f, 1e-4f);
    // Silence on the microphone: after the hold the music comes back.
    tone.mute();
    EXPECT_TRUE(eventually([&] { return internals(e).duck_gain() == 1.0; }, 10000ms))
        << internals(e).duck_gain();
}

TEST_F(JackEngine, CrossfadeIsHeardAsBothTracks) {
    use_jack_system();
    auto& e = make_engine();
    ASSERT_EQ(e.start().message, "Audio ready.");
    // The outgoing track on the left channel, the incoming one on the right.
    const auto first = write_level_wav(dir / "first.wav", 2.0, 0.5f, 0.0f);
    const auto second = write_level_wav(dir / "second.wav", 2.0, 0.0f, 0.5f);
    JackCapture capture("capture-crossfade");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();
    ASSERT_EQ(e.start_music(first, AudioEngine::MusicStart{.loop = true}), std::nullopt);
    ASSERT_TRUE(hears(capture));
    EXPECT_EQ(capture.both_sounding_cycles(), 0u);
    ASSERT_EQ(
        e.start_music(second, AudioEngine::MusicStart{.loop = true, .crossfade_duration = 2.0}),
        std::nullopt);
    EXPECT_TRUE(eventually([&] { return capture.both_sounding_cycles() > 10; }, 5000ms));
    std::vector<EngineEvent> events;
    ASSERT_TRUE(eventually(
        [&] {
            for (auto& ev : e.drain_events()) events.push_back(std::move(ev));
            return !events.empty();
        },
        15000ms));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "first");
    EXPECT_TRUE(events[0].user_stopped);
    EXPECT_FALSE(events[0].is_main);
    // After the overlap only the new track sounds.
    auto now = capture.cycles();
    ASSERT_TRUE(eventually([&] { return capture.cycles() > now + 8; }, 5000ms));
    capture.reset_peak();
    now = capture.cycles();
    ASSERT_TRUE(eventually([&] { return capture.cycles() > now + 20; }, 5000ms));
    EXPECT_EQ(capture.channel_peak(0), 0.0f);
    EXPECT_NEAR(capture.channel_peak(1), 0.4f, 1e-4f);
}

// Without any server the JACK devices are gone; on a machine without sound hardware nothing is
// left to open.
TEST(JackEngineNoServer, StartFailsWithItsSentence) {
    TempDir dir;
    JackTestServer::claim_unique_name();  // a name no server runs under
    Config config(dir / "config.json");
    ActivityLog log(dir / "activity.log");
    AudioEngine engine(config, &log);
    bool any_output = false;
    for (const auto& d : engine.list_devices()) any_output = any_output || d.out_channels > 0;
    if (any_output) GTEST_SKIP() << "this machine has sound hardware, so the start would succeed";
    const auto result = engine.start();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.starts_with("Audio device could not be opened: ")) << result.message;
    std::printf("start message without a server: %s\n", result.message.c_str());
    EXPECT_FALSE(engine.audio_ok());
    EXPECT_FALSE(engine.trigger_sfx(tone(0.5f, 100), "q"));
    EXPECT_TRUE(engine.status_summary().starts_with("Audio unavailable. "));
    EXPECT_NE(read_text(log.path()).find("Audio start failed: "), std::string::npos);
}

}  // namespace
}  // namespace quorvel::test
