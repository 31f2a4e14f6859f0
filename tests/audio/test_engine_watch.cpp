// The device watch on the scripted device layer: a stream that reports an error or whose
// callbacks stop is found, said once, tried again every two seconds, and back with the start
// message; the voices play on, and a lost monitor or microphone leaves the main output alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "audio/engine/polling_recursive_mutex.h"
#include "audio/engine_fixture.h"
#include "audio/fake_voice.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Kind { main, monitor, microphone };
enum class How { error, stall };

struct WatchCase {
    Kind kind;
    How how;
    const char* sentence;
};

void PrintTo(const WatchCase& c, std::ostream* out) {
    *out << c.sentence;
}

// The usual machine with the headset as monitor and the card's microphone on.
struct Stage : EngineRig {
    Stage() : EngineRig(usual_machine) {
        config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        config.set(keys::mic::enabled, true);
        started = engine->start().ok;
        engine->set_music_volume(100);
    }

    // The running stream of a kind: the master and the monitor by device, the input by direction.
    std::optional<StreamId> stream(Kind kind) const {
        for (const auto& s : backend->running()) {
            if (kind == Kind::microphone && !s.request.output) return s.id;
            if (kind == Kind::main && s.request.output && s.request.device != 1) return s.id;
            if (kind == Kind::monitor && s.request.output && s.request.device == 1) return s.id;
        }
        return std::nullopt;
    }

    // The devices of a kind vanish (opens fail) or come back.
    void devices_gone(Kind kind, bool gone) {
        const std::vector<int> indexes = kind == Kind::monitor ? std::vector<int>{1}
                                         : kind == Kind::main  ? std::vector<int>{0, -1}
                                                               : std::vector<int>{0};
        for (int index : indexes) {
            if (gone) {
                backend->open_failures[index] = "Device unavailable";
            } else {
                backend->open_failures.erase(index);
            }
        }
    }

    // One callback on every running stream except `silent`.
    void pump_all_but(std::optional<StreamId> silent) {
        std::vector<float> out;
        for (const auto& s : backend->running()) {
            if (silent && s.id == *silent) continue;
            if (s.request.output) {
                backend->pump_output(s.id, out, 256);
            } else {
                backend->pump_input(s.id, std::vector<float>(256, 0.0f));
            }
        }
    }

    void step(Clock::time_point at) { internals(*engine)._watch_step(at); }

    long said(const std::string& sentence) {
        const auto lines = log_messages();
        return std::count(lines.begin(), lines.end(), sentence);
    }

    bool started = false;
};

std::string case_name(const ::testing::TestParamInfo<WatchCase>& info) {
    static const char* const kinds[] = {"Main", "Monitor", "Microphone"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) +
           (info.param.how == How::error ? "ReportsAnError" : "CallbacksStop");
}

class DeviceWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(DeviceWatch, LostStreamIsSaidOnceTriedEveryTwoSecondsAndBackWithTheVoices) {
    const WatchCase c = GetParam();
    Stage s;
    ASSERT_TRUE(s.started);
    ASSERT_TRUE(s.stream(Kind::main) && s.stream(Kind::monitor) && s.stream(Kind::microphone));
    auto track = std::make_shared<FakeVoice>("Song", 0.25f, 44100 * 60);
    internals(*s.engine)._add_music_voice(track, true, false);
    const StreamId main_before = *s.stream(Kind::main);
    const StreamId victim = *s.stream(c.kind);

    const auto t0 = Clock::now();
    if (c.how == How::stall) s.backend->clocked_callbacks = true;
    s.step(t0);
    ASSERT_TRUE(s.engine->drain_notices().empty());

    // The device goes.
    s.devices_gone(c.kind, true);
    auto t = t0 + 100ms;
    if (c.how == How::error) {
        s.backend->fail_stream(victim);
    } else {
        // The others keep calling back; this one falls silent and is let off until its limit.
        s.pump_all_but(victim);
        s.step(t);
        s.pump_all_but(victim);
        s.step(t0 + internals(*s.engine).STALL_LIMIT - 1ms);
        ASSERT_TRUE(s.engine->drain_notices().empty());
        s.pump_all_but(victim);
        t = t0 + internals(*s.engine).STALL_LIMIT;
    }
    s.step(t);
    EXPECT_EQ(s.engine->drain_notices(), std::vector<std::string>{c.sentence});
    EXPECT_EQ(s.said(c.sentence), 1);
    const auto opened = s.backend->opened();
    const auto dropped =
        std::find_if(opened.begin(), opened.end(), [&](const auto& o) { return o.id == victim; });
    ASSERT_NE(dropped, opened.end());
    EXPECT_TRUE(dropped->dropped);
    EXPECT_EQ(s.engine->audio_ok(), c.kind != Kind::main);

    // No attempt before two seconds, one at two seconds, which fails quietly while it is gone.
    const int opens = s.backend->open_calls;
    s.pump_all_but(std::nullopt);
    s.step(t + internals(*s.engine).RETRY_INTERVAL - 1ms);
    EXPECT_EQ(s.backend->open_calls, opens);
    s.pump_all_but(std::nullopt);
    s.step(t + internals(*s.engine).RETRY_INTERVAL);
    EXPECT_GT(s.backend->open_calls, opens);
    EXPECT_TRUE(s.engine->drain_notices().empty());
    EXPECT_EQ(s.said(c.sentence), 1);

    // It comes back; the next attempt opens it.
    s.devices_gone(c.kind, false);
    s.pump_all_but(std::nullopt);
    s.step(t + 2 * internals(*s.engine).RETRY_INTERVAL);
    EXPECT_EQ(s.engine->drain_notices(), std::vector<std::string>{"Audio ready."});
    EXPECT_TRUE(s.engine->audio_ok());
    ASSERT_TRUE(s.stream(c.kind));
    EXPECT_NE(*s.stream(c.kind), victim);
    // Only a lost main output reopens the main output.
    EXPECT_EQ(*s.stream(Kind::main) == main_before, c.kind != Kind::main);
    EXPECT_TRUE(s.stream(Kind::monitor) && s.stream(Kind::microphone));

    // The same track plays on through the new main stream.
    EXPECT_EQ(internals(*s.engine)._main_voice(), track);
    std::vector<float> out;
    ASSERT_TRUE(s.backend->pump_output(*s.stream(Kind::main), out, 256));
    EXPECT_NEAR(out[0], 0.25f, 1e-3f);

    // Quiet from then on.
    s.pump_all_but(std::nullopt);
    s.step(t + 3 * internals(*s.engine).RETRY_INTERVAL);
    EXPECT_TRUE(s.engine->drain_notices().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DeviceWatch,
    ::testing::Values(
        WatchCase{Kind::main, How::error,
                  "The audio output was lost. Quorvel will reconnect when it is back."},
        WatchCase{Kind::main, How::stall,
                  "The audio output was lost. Quorvel will reconnect when it is back."},
        WatchCase{Kind::monitor, How::error,
                  "The monitor output was lost. Quorvel will reconnect when it is back."},
        WatchCase{Kind::monitor, How::stall,
                  "The monitor output was lost. Quorvel will reconnect when it is back."},
        WatchCase{Kind::microphone, How::error,
                  "The microphone was lost. Quorvel will reconnect when it is back."},
        WatchCase{Kind::microphone, How::stall,
                  "The microphone was lost. Quorvel will reconnect when it is back."}),
    case_name);

// The monitor keeps calling back while the main output is gone and plays its ring dry: that is
// the loss, said once, and not a buffer too small. A master that only stalled briefly still
// owes the monitor's dry blocks.
TEST(DeviceWatchUnderruns, ALostMainOutputIsNotCountedAsUnderruns) {
    for (const How how : {How::error, How::stall}) {
        SCOPED_TRACE(how == How::error ? "reports an error" : "callbacks stop");
        Stage s;
        ASSERT_TRUE(s.started);
        s.backend->clocked_callbacks = true;
        const StreamId main = *s.stream(Kind::main);
        const auto t0 = Clock::now();
        s.step(t0);
        s.pump_all_but(std::nullopt);
        if (how == How::error) s.backend->fail_stream(main);
        s.step(t0 + 100ms);
        for (int i = 0; i < 100; ++i) s.pump_all_but(main);
        s.step(t0 + 100ms + internals(*s.engine).STALL_LIMIT);
        EXPECT_EQ(s.engine->drain_notices(),
                  std::vector<std::string>{
                      "The audio output was lost. Quorvel will reconnect when it is back."});
        for (int i = 0; i < 100; ++i) s.pump_all_but(std::nullopt);
        EXPECT_EQ(s.engine->underrun_count(), 0);
    }
    {
        SCOPED_TRACE("a short stall");
        Stage s;
        ASSERT_TRUE(s.started);
        const StreamId main = *s.stream(Kind::main);
        const int cushion = internals(*s.engine)._ring_count();
        for (int i = 0; i < cushion + 6; ++i) s.pump_all_but(main);
        EXPECT_EQ(s.engine->underrun_count(), 1);
        s.pump_all_but(std::nullopt);
        EXPECT_EQ(s.engine->underrun_count(), 6);
    }
}

// Through PortAudio's JACK system nothing reopens after the server went away, so the performer is
// told to restart the program: once for the outputs and the microphone lost together, and no
// more while the watch goes on trying. On ALSA it is never said.
TEST(DeviceWatchJack, ALossThroughTheJackSystemAsksForARestartOnce) {
    const std::string restart =
        "Through the JACK audio system Quorvel cannot reconnect: restart Quorvel.";
    const std::string main_lost =
        "The audio output was lost. Quorvel will reconnect when it is back.";
    EngineRig rig(usual_machine);
    rig.config.set(keys::audio::host_api, "JACK Audio Connection Kit");
    rig.config.set(keys::mic::enabled, true);
    ASSERT_TRUE(rig.engine->start().ok);
    const auto running = rig.backend->running();
    ASSERT_EQ(running.size(), 2u);  // the main output and the microphone, both on "system"
    for (const auto& stream : running) ASSERT_EQ(stream.request.device, 2);

    const auto step = [&](Clock::time_point at) { internals(*rig.engine)._watch_step(at); };
    const auto t0 = Clock::now();
    step(t0);
    rig.backend->open_failures[2] = "Insufficient memory";
    for (const auto& stream : running) rig.backend->fail_stream(stream.id);
    step(t0 + 100ms);
    EXPECT_EQ(rig.engine->drain_notices(),
              (std::vector<std::string>{
                  main_lost, restart,
                  "The microphone was lost. Quorvel will reconnect when it is back."}));
    for (int retry = 1; retry <= 3; ++retry) {
        step(t0 + 100ms + retry * internals(*rig.engine).RETRY_INTERVAL);
    }
    EXPECT_TRUE(rig.engine->drain_notices().empty());
    const auto lines = rig.log_messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), restart), 1);

    // The performer switches to ALSA: a later loss there is only the loss.
    rig.config.set(keys::audio::host_api, "ALSA");
    ASSERT_TRUE(rig.engine->restart().ok);
    rig.engine->drain_notices();
    std::optional<StreamId> main;
    for (const auto& stream : rig.backend->running()) {
        if (stream.request.output) main = stream.id;
    }
    ASSERT_TRUE(main);
    const auto t1 = t0 + 10s;
    step(t1);
    rig.backend->fail_stream(*main);
    step(t1 + 100ms);
    EXPECT_EQ(rig.engine->drain_notices(), std::vector<std::string>{main_lost});
}

// A stage with a named interface for the show and named headphones, beside the machine's own
// card, which stays healthy throughout.
void stage_machine(ScriptedBackend& b) {
    const int alsa = b.add_host_api("ALSA");
    const int card = b.add_device("HDA Intel PCH: ALC3246 Analog (hw:0,0)", alsa, 2, 2);
    b.add_device("Scarlett 2i2 USB: Audio (hw:1,0)", alsa, 2, 2);
    b.add_device("USB Headset: Audio (hw:2,0)", alsa, 2, 1);
    b.set_api_defaults(alsa, card, card);
    b.default_output = card;
    b.default_input = card;
}

// The interface and the headphones are pulled (one hub), then plugged in again one after the
// other. Nothing plays on the card meanwhile, the previews never reach the audience, and the
// interface is found by its name although the device list numbers it anew.
TEST(DeviceWatchReconnect, OnlyTheLostDeviceIsTriedAndTheMonitorIsNeverFoldedIn) {
    EngineRig rig(stage_machine);
    rig.config.set(keys::audio::output.name, "Scarlett 2i2 USB: Audio (hw:1,0)");
    rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:2,0)");
    ASSERT_EQ(rig.engine->start().message, "Audio ready.");
    ASSERT_TRUE(rig.engine->monitor_stream_active());
    rig.engine->set_music_volume(100);
    // The show's track on the main output only, a preview on the headphones only.
    auto inside = internals(*rig.engine);
    inside._add_music_voice(std::make_shared<FakeVoice>("Song", 0.25f, 44100 * 60, 1.0, 0.0), true,
                            false);
    inside._add_monitor_voice(std::make_shared<FakeVoice>("Preview", 0.5f, 44100 * 60, 0.0, 1.0));
    const auto step = [&](Clock::time_point at) { inside._watch_step(at); };
    const auto on_device = [&](int device) {
        const auto running = rig.backend->running();
        return std::any_of(running.begin(), running.end(),
                           [&](const auto& s) { return s.request.device == device; });
    };

    const auto t0 = Clock::now();
    step(t0);
    rig.backend->open_failures = {{1, "Device unavailable"}, {2, "Device unavailable"}};
    for (const auto& s : rig.backend->running()) rig.backend->fail_stream(s.id);
    step(t0 + 100ms);
    EXPECT_EQ(rig.engine->drain_notices(),
              (std::vector<std::string>{
                  "The audio output was lost. Quorvel will reconnect when it is back.",
                  "The monitor output was lost. Quorvel will reconnect when it is back."}));

    // Retries while both are gone open nothing, on the healthy card least of all.
    const std::size_t opened_before = rig.backend->opened().size();
    step(t0 + 100ms + inside.RETRY_INTERVAL);
    step(t0 + 100ms + 2 * inside.RETRY_INTERVAL);
    EXPECT_EQ(rig.backend->opened().size(), opened_before);
    EXPECT_TRUE(rig.backend->running().empty());
    EXPECT_TRUE(rig.engine->drain_notices().empty());
    EXPECT_FALSE(rig.engine->audio_ok());

    // The interface is back under a new number; another card now sits at its old one.
    rig.backend->device_list[1].name = "Loopback: PCM (hw:3,0)";
    const int scarlett = rig.backend->add_device("Scarlett 2i2 USB: Audio (hw:1,0)", 0, 2, 2);
    rig.backend->open_failures.erase(1);
    step(t0 + 100ms + 3 * inside.RETRY_INTERVAL);
    EXPECT_EQ(rig.engine->drain_notices(),
              (std::vector<std::string>{
                  "Audio ready.",
                  "The monitor output was lost. Quorvel will reconnect when it is back."}));
    EXPECT_TRUE(rig.engine->audio_ok());
    EXPECT_TRUE(on_device(scarlett));
    EXPECT_EQ(rig.backend->running().size(), 1u);
    // The audience hears the track and not the preview.
    EXPECT_TRUE(rig.engine->monitor_stream_active());
    const std::vector<float> out = rig.pump_master();
    ASSERT_FALSE(out.empty());
    EXPECT_NEAR(out[0], 0.25f, 1e-3f);

    // The headphones follow, and the preview plays on them again.
    rig.backend->open_failures.clear();
    rig.pump_master();
    step(t0 + 100ms + 4 * inside.RETRY_INTERVAL);
    EXPECT_EQ(rig.engine->drain_notices(), std::vector<std::string>{"Audio ready."});
    EXPECT_TRUE(on_device(scarlett) && on_device(2));
    EXPECT_FALSE(on_device(0));
}

// A stream the user stopped is not a lost one, and a device layer whose callbacks a test drives
// is never taken for stalled.
TEST(DeviceWatchQuiet, StoppedStreamsAndUnclockedCallbacksAreNotLosses) {
    Stage s;
    ASSERT_TRUE(s.started);
    const auto t0 = Clock::now();
    s.step(t0);
    s.step(t0 + 10s);
    EXPECT_TRUE(s.engine->drain_notices().empty());
    s.engine->stop_streams();
    s.step(t0 + 11s);
    s.step(t0 + 20s);
    EXPECT_TRUE(s.engine->drain_notices().empty());
    EXPECT_TRUE(s.backend->running().empty());
}

// The device lock: an interface call gives up after its brief wait while the watch holds the
// lock, and the holder may take it again.
TEST(DeviceLock, ATimedTryGivesUpWhileAnotherThreadHoldsItAndTheHolderNests) {
    PollingRecursiveMutex lock;
    lock.lock();
    ASSERT_TRUE(lock.try_lock_for(1ms));  // the same thread again
    bool other_got_it = true;
    std::thread([&] { other_got_it = lock.try_lock_for(20ms); }).join();
    EXPECT_FALSE(other_got_it);
    lock.unlock();
    lock.unlock();
    std::thread([&] {
        other_got_it = lock.try_lock_for(20ms);
        if (other_got_it) lock.unlock();
    }).join();
    EXPECT_TRUE(other_got_it);
}

}  // namespace
}  // namespace quorvel::test
