// Time calls from the controller's side, on the real engine over the scripted device layer and the
// real synthesizer, with a clock that runs with the audio pumped: which calls are said through
// the announcer without a monitor output, which ones sound in the headphones with one, the two
// keys' commands, and the setting written only once changed.
#include "audio/roles/roles.h"
#include "audio/speech/speech_synth.h"
#include "core/setting_keys.h"
#include "service_fixture.h"
#include "ui/capabilities/time_calls/time_calls.h"
#include "ui/commands/command_registry.h"

namespace quorvel::test {
namespace {

constexpr unsigned long BLOCK = 256;

// The time calls over a running engine on the usual machine, with or without the headset as the
// monitor output.
struct CallsRig : ServiceRig {
    std::unique_ptr<TimeCalls> calls;
    CommandRegistry commands;
    bool next_queued = false;
    double clock = 0.0;

    explicit CallsRig(bool monitor, bool enabled = true) {
        if (monitor) config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        EXPECT_TRUE(start_engine(true).ok);
        EXPECT_EQ(engine->monitor_stream_active(), monitor);
        if (enabled) config.set(keys::time_calls::enabled, true);
        const EngineRoles roles(*engine);
        calls = std::make_unique<TimeCalls>(roles.devices, roles.transport, roles.microphone,
                                            roles.time_calls, config, announcer,
                                            make_speech_synth(), [this] { return next_queued; });
        calls->set_clock([this] { return clock; });
        calls->bind(commands);
    }

    // One block of the main output (and of the monitor), once the track's reader is ready; the
    // clock moves on by the block.
    void pump() {
        eventually([&] { return internals(*engine)._voices_ready(); });
        std::vector<float> out;
        for (const auto& s : backend->running()) {
            if (s.request.output) backend->pump_output(s.id, out, BLOCK, 0);
        }
        clock += static_cast<double>(BLOCK) / engine->rate();
    }

    // Plays on until the track reaches `seconds`, polling as the interface's timer would and
    // noting where a call was first heard sounding.
    std::optional<double> play_to(double seconds) {
        std::optional<double> sounded_at;
        int blocks = 0;
        while (engine->status().playing && engine->status().main_position < seconds) {
            pump();
            if (!sounded_at && engine->time_call_sounding())
                sounded_at = engine->status().main_position;
            if (++blocks % 6 == 0) calls->poll();
        }
        return sounded_at;
    }

    void wait_rendered() {
        EXPECT_TRUE(eventually([&] { return calls->voices().pending() == 0; }));
    }
};

TEST(TimeCalls, WithoutAMonitorTheEssentialCallsAreSaidOnceThroughTheAnnouncer) {
    struct Case {
        const char* name;
        bool next_queued;
        QStringList said;
    };
    const Case cases[] = {
        {"nothing to follow", false, {"30 seconds. Nothing queued."}},
        {"a track queued", true, {"30 seconds."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallsRig rig(false);
        rig.next_queued = c.next_queued;
        const auto track = write_tone(rig.dir / "forty.wav", 40.0);
        ASSERT_EQ(rig.engine->start_music(track), std::nullopt);
        const auto sounded = rig.play_to(9.5);
        EXPECT_TRUE(rig.said.isEmpty());
        rig.play_to(39.0);
        EXPECT_EQ(rig.said, c.said);
        // Nothing was mixed anywhere.
        EXPECT_FALSE(sounded);
        EXPECT_FALSE(rig.engine->time_call_sounding());
    }
}

TEST(TimeCalls, WithAMonitorEachCallSoundsFromItsMarkAndNothingIsAnnounced) {
    CallsRig rig(true);
    const auto track = write_tone(rig.dir / "forty.wav", 40.0);
    ASSERT_EQ(rig.engine->start_music(track), std::nullopt);
    rig.calls->poll();
    rig.wait_rendered();
    const double block = static_cast<double>(BLOCK) / rig.engine->rate();
    // The marks of a 40 second track: 30, 10 and 5 seconds before its end.
    for (double mark : {10.0, 30.0, 35.0}) {
        SCOPED_TRACE(mark);
        const auto sounded = rig.play_to(mark + 2.0);
        ASSERT_TRUE(sounded);
        EXPECT_GE(*sounded, mark);
        EXPECT_LE(*sounded, mark + 2 * block);
        rig.wait_rendered();
    }
    EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join('|').toStdString();
}

TEST(TimeCalls, ASeekPastAMarkSkipsItAndTheNextCallCarriesTheName) {
    CallsRig rig(false);
    const auto track = write_tone(rig.dir / "forty.wav", 40.0);
    ASSERT_EQ(rig.engine->start_music(track), std::nullopt);
    rig.play_to(2.0);
    ASSERT_TRUE(rig.engine->seek_to(25.0));
    rig.play_to(39.0);
    // Without a monitor only a countdown's first call is said; after the seek that is "10".
    EXPECT_EQ(rig.said, QStringList({"10 seconds. Nothing queued."}));
}

TEST(TimeCalls, TheKeysSpeakTheTimeLeftAndSwitchTheCalls) {
    {
        CallsRig rig(true, false);
        ASSERT_TRUE(rig.commands.run(CommandId::speak_time_left));
        EXPECT_EQ(rig.said, QStringList({"No music is playing."}));
        const auto track = write_tone(rig.dir / "forty.wav", 40.0);
        ASSERT_EQ(rig.engine->start_music(track), std::nullopt);
        rig.play_to(1.0);
        ASSERT_TRUE(rig.commands.run(CommandId::speak_time_left));
        rig.wait_rendered();
        rig.calls->poll();
        rig.pump();
        // Into the headphones even with the calls off, and not through the announcer.
        EXPECT_TRUE(rig.engine->time_call_sounding());
        EXPECT_EQ(rig.said.size(), 1);
    }
    {
        CallsRig rig(false, false);
        const auto track = write_tone(rig.dir / "forty.wav", 40.0);
        ASSERT_EQ(rig.engine->start_music(track), std::nullopt);
        rig.play_to(1.0);
        rig.commands.run(CommandId::speak_time_left);
        EXPECT_EQ(rig.said.value(0), "39 seconds left.");
    }
    {
        CallsRig rig(false, false);
        const auto stored = [&] {
            return Config(rig.dir / "config.json").get(keys::time_calls::enabled);
        };
        rig.config.save();
        EXPECT_TRUE(stored().is_null());  // not written before it is changed
        rig.commands.run(CommandId::toggle_time_calls);
        rig.commands.run(CommandId::toggle_time_calls);
        rig.commands.run(CommandId::toggle_time_calls);
        EXPECT_EQ(rig.said, QStringList({"Time calls on.", "Time calls off.", "Time calls on."}));
        EXPECT_EQ(stored(), Json(true));
    }
}

TEST(TimeCalls, MicrophoneReminderSoundsAfterItsIntervalWhileTheMicrophoneStaysOn) {
    CallsRig rig(true);
    rig.config.set(keys::time_calls::mic_interval, 1);
    rig.config.set(keys::mic::enabled, true);
    ASSERT_EQ(rig.engine->refresh_mic(), std::nullopt);
    ASSERT_TRUE(rig.engine->mic_active());
    rig.calls->poll();  // the microphone is seen on from now
    rig.wait_rendered();
    rig.clock += 59.0;
    rig.calls->poll();
    rig.pump();
    EXPECT_FALSE(rig.engine->time_call_sounding());
    rig.clock += 2.0;
    rig.calls->poll();
    rig.pump();
    EXPECT_TRUE(rig.engine->time_call_sounding());
}

}  // namespace
}  // namespace quorvel::test
