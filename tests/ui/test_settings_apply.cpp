// Apply: what it tells the engine and the window, when it restarts the audio and what a restart
// reloads, the device rows it stores or leaves alone, and that none of it waits for a lost
// device being reconnected.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "settings_dialog_fixture.h"
#include "ui/commands/menu_bar.h"
#include "ui/controllers/microphone_switch.h"
#include "ui/controllers/soundboard.h"
#include "ui/dialogs/settings/audio_tab.h"

namespace quorvel::test {
namespace {

// ---- Apply ----

TEST(SettingsDialog, ApplyWithoutAudioChangesDoesNotRestartAndTellsEngineAndWindow) {
    WindowRig rig;
    const int refreshes = rig.backend->refresh_count;
    const auto opened = rig.backend->opened().size();
    with_settings(rig, [&](SettingsDialog& dialog) {
        control<QCheckBox>(dialog, "ui/performance_mode")->setChecked(true);
        control<QSpinBox>(dialog, "sfx/volume")->setValue(33);
        control<QSpinBox>(dialog, "music/volume")->setValue(44);
        rig.said.clear();
        press_apply(dialog);
        // The dialog stays open.
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_EQ(rig.backend->refresh_count, refreshes);
    EXPECT_EQ(rig.backend->opened().size(), opened);
    EXPECT_EQ(rig.engine->sfx_volume(), 33);
    EXPECT_EQ(rig.engine->music_volume(), 44);
    emit rig.window->menus().menu("&View")->aboutToShow();  // the check mark shows on opening
    EXPECT_TRUE(rig.window->menus().action(CommandId::performance_mode)->isChecked());
    // The window's own sentence for the mode comes before.
    EXPECT_EQ(rig.said.last(), "Settings applied.");
    EXPECT_EQ(rig.said.count("Settings applied."), 1);
    // Written as the audio system and devices chosen ("System default": no device, no system).
    EXPECT_EQ(rig.config.get(keys::audio::host_api), "ALSA");
    EXPECT_EQ(rig.config.get(keys::audio::output.api, "absent"), nullptr);
    EXPECT_EQ(rig.config.get(keys::audio::output.index, "absent"), nullptr);
}

TEST(SettingsDialog, AMicrophoneProblemIsSaidBeforeSettingsApplied) {
    WindowRig rig([](WindowRig& r) {
        r.backend->apis.clear();
        r.backend->device_list.clear();
        const int alsa = r.backend->add_host_api("ALSA");
        r.backend->add_device("card", alsa, 2, 0);
        r.backend->set_api_defaults(alsa, 0, -1);
        r.backend->default_output = 0;
        r.backend->default_input.reset();
    });
    ASSERT_FALSE(rig.window->microphone().on());
    with_settings(rig, CommandId::settings_microphone, [&](SettingsDialog& dialog) {
        control<QCheckBox>(dialog, "mic/enabled")->setChecked(true);
        rig.said.clear();
        press_apply(dialog);
    });
    EXPECT_EQ(rig.said, QStringList({"No microphone input was found. Choose one in Settings, "
                                     "Audio.",
                                     "Settings applied."}));
    EXPECT_TRUE(rig.window->microphone().on());
}

TEST(SettingsDialog, AChangedBufferOrRateRestartsTheAudioAndReloadsTheEffects) {
    struct Case {
        const char* box;
        const char* entry;
        int rate;
        unsigned long block;
    };
    const Case cases[] = {
        {"audio/buffer_size", "512", 44100, 512},
        {"audio/sample_rate", "48000", 48000, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        TempDir files;
        const auto tone = write_tone(files / "tone.wav", 0.5);  // 22050 frames at 44100 Hz
        WindowRig rig([&](WindowRig& r) { r.slots_setting(Json({{"q", tone.string()}})); });
        rig.wait_until_ready();
        ASSERT_EQ(rig.window->soundboard().cache().count("q"), 1u);
        const auto before = rig.window->soundboard().cache().at("q");
        const int refreshes = rig.backend->refresh_count;
        with_settings(rig, CommandId::audio_settings, [&](SettingsDialog& dialog) {
            choose(control<QComboBox>(dialog, c.box), c.entry);
            rig.said.clear();
            press_apply(dialog);
        });
        EXPECT_EQ(rig.backend->refresh_count, refreshes + 1);
        EXPECT_EQ(rig.said, QStringList({"Settings applied. Audio ready."}));
        const auto streams = rig.backend->running();
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams.front().request.frames_per_buffer, c.block);
        EXPECT_EQ(streams.front().request.sample_rate, c.rate);
        ASSERT_TRUE(rig.wait_for_loads());
        const auto after = rig.window->soundboard().cache().at("q");
        EXPECT_NE(after, before) << "the effect was not decoded again";
        EXPECT_NEAR(static_cast<double>(after->frames()), 0.5 * c.rate, 2.0);
    }
}

TEST(SettingsDialog, SystemDefaultStoresNoDeviceAndNoSystemAndAChosenOneStoresBoth) {
    WindowRig rig([](WindowRig& r) {
        r.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        r.config.set(keys::audio::monitor.api, "ALSA");
        r.config.set(keys::audio::monitor.index, 1);
    });
    const int refreshes = rig.backend->refresh_count;
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        AudioTab& audio = dialog.audio_tab();
        ASSERT_EQ(audio.device_box(1)->currentText(), "USB Headset: Audio (hw:1,0)");
        choose(audio.device_box(1), "System default");
        choose(audio.device_box(0), "USB Headset: Audio (hw:1,0)");
        press_apply(dialog);
    });
    EXPECT_EQ(rig.backend->refresh_count, refreshes + 1);
    EXPECT_EQ(rig.config.get(keys::audio::monitor.name, "absent"), nullptr);
    EXPECT_EQ(rig.config.get(keys::audio::monitor.api, "absent"), nullptr);
    EXPECT_EQ(rig.config.get(keys::audio::monitor.index, "absent"), nullptr);
    EXPECT_EQ(rig.config.get(keys::audio::output.name), "USB Headset: Audio (hw:1,0)");
    EXPECT_EQ(rig.config.get(keys::audio::output.api), "ALSA");
    EXPECT_EQ(rig.config.get(keys::audio::output.index, "absent"), nullptr);
}

TEST(SettingsDialog, ASecondApplyComparesWithTheFirstAndRestartsOnlyForANewChange) {
    WindowRig rig;
    const int refreshes = rig.backend->refresh_count;
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        choose(control<QComboBox>(dialog, "audio/buffer_size"), "1024");
        press_apply(dialog);
        EXPECT_EQ(rig.backend->refresh_count, refreshes + 1);
        rig.said.clear();
        press_apply(dialog);
        EXPECT_EQ(rig.backend->refresh_count, refreshes + 1);
        EXPECT_EQ(rig.said, QStringList({"Settings applied."}));
    });
}

// A device or audio-system row the dialog cannot show as stored keeps the stored value when the
// user leaves it alone: Apply for anything else neither restarts the audio nor rewrites it.
// Picking an entry, even the one shown, is a choice.
TEST(SettingsDialog, RowsLeftAloneKeepWhatTheyCannotShow) {
    const std::string focusrite = "Focusrite Scarlett 2i2 USB Audio (hw:2,0)";
    struct Case {
        const char* name;
        Json host_api;
        Json output;
        Json output_api;
        QString shown_system;
        QString shown_output;
        bool pick_shown = false;
    };
    const Case cases[] = {
        {"absent device", "ALSA", "Behringer UMC204HD (hw:4,0)", "ALSA", "ALSA", "System default"},
        {"case-variant name", "ALSA", "focusrite scarlett 2i2  USB AUDIO (hw:2,0)", "ALSA", "ALSA",
         QString::fromStdString(focusrite)},
        {"31-character cut name", "ALSA", "Focusrite Scarlett 2i2 USB Audi", "MME", "ALSA",
         QString::fromStdString(focusrite)},
        {"unoffered audio system", "Windows WASAPI", focusrite, "Windows WASAPI", "ALSA",
         QString::fromStdString(focusrite)},
        {"absent device, System default picked", "ALSA", "Behringer UMC204HD (hw:4,0)", "ALSA",
         "ALSA", "System default", true},
    };
    auto named = [](const auto& key) { return std::pair(key.section, key.key); };
    const std::vector<std::pair<std::string_view, std::string_view>> audio_keys = {
        named(keys::audio::host_api),    named(keys::audio::output.name),
        named(keys::audio::output.api),  named(keys::audio::monitor.name),
        named(keys::audio::monitor.api), named(keys::audio::input.name),
        named(keys::audio::input.api),   named(keys::audio::sample_rate),
        named(keys::audio::buffer_size)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig([&](WindowRig& r) {
            long_names(*r.backend);
            r.config.set(keys::audio::host_api, c.host_api);
            r.config.set(keys::audio::output.name, c.output);
            r.config.set(keys::audio::output.api, c.output_api);
            r.config.set(keys::audio::monitor.name, "HDA Intel PCH: ALC3246 Analog (hw:0,0)");
            r.config.set(keys::audio::monitor.api, "ALSA");
        });
        std::vector<Json> before;
        for (const auto& [section, key] : audio_keys)
            before.push_back(rig.config.get(section, key));
        const int refreshes = rig.backend->refresh_count;
        const auto opened = rig.backend->opened().size();
        with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
            AudioTab& audio = dialog.audio_tab();
            EXPECT_EQ(audio.host_api_box()->currentText(), c.shown_system);
            EXPECT_EQ(audio.device_box(0)->currentText(), c.shown_output);
            if (c.pick_shown)
                emit audio.device_box(0)->activated(audio.device_box(0)->currentIndex());
            control<QSpinBox>(dialog, "music/duck_amount")->setValue(25);
            rig.said.clear();
            press_apply(dialog);
        });
        EXPECT_EQ(rig.config.get(keys::music::duck_amount), 0.25);
        if (c.pick_shown) {
            EXPECT_EQ(rig.backend->refresh_count, refreshes + 1);
            EXPECT_EQ(rig.said, QStringList({"Settings applied. Audio ready."}));
            EXPECT_EQ(rig.config.get(keys::audio::output.name, "absent"), nullptr);
            continue;
        }
        EXPECT_EQ(rig.backend->refresh_count, refreshes);
        EXPECT_EQ(rig.backend->opened().size(), opened);
        EXPECT_EQ(rig.said, QStringList({"Settings applied."}));
        for (std::size_t i = 0; i < audio_keys.size(); ++i) {
            EXPECT_EQ(rig.config.get(audio_keys[i].first, audio_keys[i].second), before[i])
                << audio_keys[i].second;
        }
        EXPECT_EQ(Config(rig.dir / "config.json").get(keys::audio::output.name), c.output);
    }
}

// ---- while a lost device is being reconnected ----

// The main output is lost and the watch thread is in the device layer, opening it again, which
// takes its time. Meanwhile the performer opens Settings and applies a ducking change, applies a
// new buffer size, and presses F5: none of it waits for the device layer; the restart follows
// once the reconnection is through.
TEST(SettingsDialog, NothingWaitsForAReconnectionInProgress) {
    using Clock = std::chrono::steady_clock;
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool armed = false;
        bool entered = false;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    WindowRig rig([&](WindowRig& r) {
        // Nobody pumps the streams: the watch finds the main output silent and lost.
        r.backend->clocked_callbacks = true;
        r.backend->on_open = [gate] {
            std::unique_lock lock(gate->lock);
            if (!gate->armed || gate->open) return;
            gate->entered = true;
            gate->changed.notify_all();
            // Held until the test is through, but never for ever should something wait for it.
            gate->changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; });
        };
    });
    {
        std::lock_guard lock(gate->lock);
        gate->armed = true;
    }
    const auto in_retry = [&] {
        std::lock_guard lock(gate->lock);
        return gate->entered;
    };
    ASSERT_TRUE(eventually_processing(in_retry, std::chrono::seconds(15)));
    ASSERT_TRUE(
        rig.said.contains("The audio output was lost. Quorvel will reconnect when it is back."));

    Clock::duration slowest{};
    const auto timed = [&](const std::function<void()>& action) {
        const auto began = Clock::now();
        action();
        slowest = std::max(slowest, Clock::now() - began);
    };
    rig.said.clear();
    timed([&] {
        with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
            control<QSpinBox>(dialog, "music/duck_amount")->setValue(25);
            press_apply(dialog);
            choose(control<QComboBox>(dialog, "audio/buffer_size"), "512");
            press_apply(dialog);
        });
    });
    rig.window->focus_workspace(Region::music_list);
    timed([&] { rig.press(Qt::Key_F5); });
    std::printf("slowest interface-thread action while reconnecting: %.1f ms\n",
                std::chrono::duration<double, std::milli>(slowest).count());
    // The retry holds the device layer for five seconds, so anything that waited for it would
    // take that long; a second leaves a loaded machine room to build the dialog.
    EXPECT_LT(slowest, std::chrono::seconds(1));
    EXPECT_TRUE(in_retry());  // all of it while the reconnection was still under way
    {
        std::lock_guard lock(gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    // The restart is not lost: it comes once the device layer is free.
    EXPECT_TRUE(
        eventually_processing([&] { return rig.said.contains("Settings applied. Audio ready."); },
                              std::chrono::seconds(10)));
    EXPECT_EQ(rig.engine->frames_per_block(), 512);
    EXPECT_TRUE(rig.said.contains("Settings applied."));
    EXPECT_TRUE(rig.said.contains("Microphone ON."));
}

}  // namespace
}  // namespace quorvel::test
