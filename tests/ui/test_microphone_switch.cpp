// The microphone switch on the real engine over the scripted device layer, without a window: what
// it starts from, what it follows, and that a flip never reopens the outputs. One test drives it
// through the window for the F5 wiring.
#include "ui/controllers/microphone_switch.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// The switch over a running engine on the usual machine; `prepare` runs before the engine starts.
struct SwitchRig : ServiceRig {
    std::unique_ptr<MicrophoneSwitch> mic;

    explicit SwitchRig(const std::function<void(SwitchRig&)>& prepare = {}) {
        if (prepare) prepare(*this);
        start_engine(true);
        mic = std::make_unique<MicrophoneSwitch>(*engine, config, announcer, log);
    }

    // What the settings file holds now.
    Json saved_enabled() const { return Config(dir / "config.json").get(keys::mic::enabled); }
};

// A loaded profile or a restored backup rewrites the stored value behind the running microphone;
// only applied settings move the switch.
TEST(MicrophoneSwitch, TakesTheStoredValueAtStartAndFromAppliedSettingsOnly) {
    struct Case {
        const char* name;
        bool stored_at_start;
        bool stored_later;
        bool applied;  // the settings dialog's Apply follows the later value
        const char* said;
    };
    const Case cases[] = {
        {"off at start", false, false, false, "Microphone ON."},
        {"on at start", true, true, false, "Microphone OFF."},
        {"rewritten behind it", false, true, false, "Microphone ON."},
        {"rewritten and applied", false, true, true, "Microphone OFF."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchRig rig([&](SwitchRig& r) { r.config.set(keys::mic::enabled, c.stored_at_start); });
        EXPECT_EQ(rig.mic->on(), c.stored_at_start);
        rig.config.set(keys::mic::enabled, c.stored_later);
        if (c.applied) rig.mic->set_on(c.stored_later);
        rig.mic->toggle();
        ASSERT_TRUE(eventually_processing([&] { return !rig.said.isEmpty(); }));
        EXPECT_EQ(rig.said, QStringList({c.said}));
        const bool now_on = QString(c.said) == "Microphone ON.";
        EXPECT_EQ(rig.mic->on(), now_on);
        EXPECT_EQ(rig.saved_enabled(), now_on);
        EXPECT_EQ(rig.engine->mic_active(), now_on);
    }
}

// F5 opens the microphone's own stream beside the two outputs, or says there is none; the outputs
// (and the music on them) never stop for it, however often it is pressed.
TEST(MicrophoneSwitch, NeverReopensTheOutputs) {
    const QString none = "No microphone input was found. Choose one in Settings, Audio.";
    struct Case {
        const char* name;
        bool input_device;
        QStringList said;
        std::size_t inputs_opened;
    };
    const Case cases[] = {
        {"an input device",
         true,
         {"Microphone ON.", "Microphone OFF.", "Microphone ON.", "Microphone OFF."},
         1},
        {"no input device", false, {none, "Microphone OFF.", none, "Microphone OFF."}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchRig rig([&](SwitchRig& r) {
            r.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
            if (c.input_device) return;
            for (DeviceInfo& d : r.backend->device_list) d.max_input_channels = 0;
            for (HostApiInfo& api : r.backend->apis) api.default_input = -1;
            r.backend->default_input.reset();
        });
        const auto outputs = [&](const std::vector<ScriptedBackend::OpenedStream>& streams) {
            std::vector<StreamId> ids;
            for (const auto& s : streams) {
                if (s.request.output) ids.push_back(s.id);
            }
            return ids;
        };
        const std::vector<StreamId> before = outputs(rig.backend->running());
        ASSERT_EQ(before.size(), 2u);
        for (int press = 0; press < 4; ++press) rig.mic->toggle();
        EXPECT_EQ(rig.said, c.said);
        EXPECT_EQ(outputs(rig.backend->running()), before);
        EXPECT_EQ(outputs(rig.backend->opened()), before);
        EXPECT_EQ(rig.backend->opened().size(), before.size() + c.inputs_opened);
        EXPECT_EQ(rig.engine->input_open(), c.input_device);
    }
}

TEST(MicrophoneSwitch, F5InTheMusicWorkspaceIsStoredAndApplied) {
    WindowRig rig;
    rig.window->focus_workspace(Region::music_list);
    rig.said.clear();
    EXPECT_FALSE(rig.window->microphone().on());
    rig.press(Qt::Key_F5);
    EXPECT_TRUE(rig.window->microphone().on());
    EXPECT_EQ(rig.said, QStringList({"Microphone ON."}));
    EXPECT_TRUE(rig.engine->mic_active());
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::mic::enabled), true);
    rig.press(Qt::Key_F5);
    EXPECT_EQ(rig.said.back(), "Microphone OFF.");
    rig.window->focus_workspace(Region::sfx);
    rig.said.clear();
    rig.press(Qt::Key_F5);  // not a sound-effects key
    EXPECT_TRUE(rig.said.isEmpty());
}

}  // namespace
}  // namespace quorvel::test
