// The Profiles tab: saving under a name, the saved list, loading and deleting, what a load
// refreshes in the open dialog, and when the Apply after a load restarts the audio.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "settings_dialog_fixture.h"
#include "ui/dialogs/settings/audio_tab.h"
#include "ui/dialogs/settings/profiles_tab.h"

namespace quorvel::test {
namespace {

// A name is checked after trimming: an empty one and one of three spaces are both refused, and the
// store stays without profiles. Two saves under one name leave a single entry holding the later
// values.
TEST(SettingsDialog, SavingAProfileNeedsANameAndReplacesOneOfTheSameName) {
    WindowRig rig;
    with_settings(rig, CommandId::settings_profiles, [&](SettingsDialog& dialog) {
        ProfilesTab& profiles = dialog.profiles_tab();
        auto* save = control<QPushButton>(dialog, "save_profile");
        for (const QString& blank : {QString(), QString("   ")}) {
            profiles.name_field()->setText(blank);
            QTest::mouseClick(save, Qt::LeftButton);
        }
        EXPECT_EQ(rig.said,
                  QStringList({"Enter a profile name first.", "Enter a profile name first."}));
        EXPECT_TRUE(rig.config.profile_names().empty());
        // The list of messages keeps growing until cleared, and the next check compares it whole,
        // so the two refusals must go first.
        rig.said.clear();

        profiles.name_field()->setText("  Club night ");
        QTest::mouseClick(save, Qt::LeftButton);
        // This change between the two saves proves the replacement: the stored profile can show a
        // gain of 0.9 only if the second save overwrote the first.
        rig.config.set(keys::mic::gain, 0.9);  // as if applied in between
        // Enter in the name field saves too.
        profiles.name_field()->setFocus();
        QTest::keyClick(profiles.name_field(), Qt::Key_Return);
        EXPECT_EQ(rig.said,
                  QStringList({"Profile Club night saved.", "Profile Club night saved."}));
        EXPECT_EQ(entries(profiles.saved_box()), QStringList({"Club night"}));
        EXPECT_EQ(profiles.saved_box()->currentText(), "Club night");
        // Trimming applies to the stored name. The field keeps its spaces as typed, so the second
        // save has to trim again to hit the same profile.
        EXPECT_EQ(profiles.name_field()->text(), "  Club night ");
        EXPECT_EQ(rig.config.profile_names(), std::vector<std::string>({"Club night"}));
        EXPECT_EQ(rig.config.get(keys::section::profiles, "Club night")["mic"]["gain"], 0.9);
    });
}

// The profiles are saved as b, then A, so the list cannot pass by keeping the order of saving. The
// messages are compared once at the end, which also shows that nothing else was said in between.
TEST(SettingsDialog, ProfilesAreListedSortedAndLoadAndDeleteSayWhatHappened) {
    WindowRig rig([](WindowRig& r) {
        r.config.save_profile("b");
        r.config.save_profile("A");
        // Written straight into the section, this entry has a name but no settings. It is listed
        // like the others, fails to load, and can still be deleted.
        r.config.set(keys::section::profiles, "empty", Json::object());
    });
    with_settings(rig, CommandId::settings_profiles, [&](SettingsDialog& dialog) {
        ProfilesTab& profiles = dialog.profiles_tab();
        EXPECT_EQ(entries(profiles.saved_box()), QStringList({"A", "b", "empty"}));
        choose(profiles.saved_box(), "empty");
        QTest::mouseClick(control<QPushButton>(dialog, "load_profile"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(dialog, "delete_profile"), Qt::LeftButton);
        EXPECT_EQ(entries(profiles.saved_box()), QStringList({"A", "b"}));
        // With no current entry both buttons must say so. Falling back to the first entry would
        // delete profile A, which the last check would catch.
        profiles.saved_box()->setCurrentIndex(-1);
        QTest::mouseClick(control<QPushButton>(dialog, "load_profile"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(dialog, "delete_profile"), Qt::LeftButton);
    });
    EXPECT_EQ(rig.said, QStringList({"Could not load profile empty.", "Profile empty deleted.",
                                     "No profile selected.", "No profile selected."}));
    EXPECT_EQ(rig.config.profile_names(), std::vector<std::string>({"A", "b"}));
}

// The store is filled with one set of values, saved as Stage, then given different ones. Every
// profile field checked below therefore differs from the store beforehand, and can show the Stage
// value only through the load.
TEST(SettingsDialog, ALoadedProfileRefreshesItsFieldsSilentlyAndLeavesTheOthers) {
    WindowRig rig([](WindowRig& r) {
        r.config.set(keys::audio::host_api, "JACK Audio Connection Kit");
        r.config.set(keys::audio::output.name, "system");
        r.config.set(keys::audio::sample_rate, 48000);
        r.config.set(keys::cue::routing, "master_only");
        r.config.set(keys::mic::gain, 0.8);
        r.config.set(keys::mic::enabled, true);
        // The profile is a snapshot: the values set after this call change the store but must not
        // reach Stage.
        r.config.save_profile("Stage");
        r.config.set(keys::audio::host_api, "ALSA");
        r.config.set(keys::audio::output.name, nullptr);
        r.config.set(keys::audio::sample_rate, 44100);
        r.config.set(keys::cue::routing, "monitor_only");
        r.config.set(keys::mic::gain, 0.5);
        r.config.set(keys::mic::enabled, false);
    });
    with_settings(rig, CommandId::settings_profiles, [&](SettingsDialog& dialog) {
        // Unapplied edits: the volume keeps its edit; the fade-in and the cue-point restart,
        // though no profile holds them, show the store again.
        control<QSpinBox>(dialog, "sfx/volume")->setValue(33);
        control<QDoubleSpinBox>(dialog, "music/default_fade_in")->setValue(9.0);
        control<QCheckBox>(dialog, "cue_points/restart_on_cue")->setChecked(true);
        choose(dialog.profiles_tab().saved_box(), "Stage");
        QTest::mouseClick(control<QPushButton>(dialog, "load_profile"), Qt::LeftButton);
        // One message for the whole load: the fields that are refilled must not announce their own
        // changes, or the list would hold more entries.
        EXPECT_EQ(rig.said,
                  QStringList({"Profile Stage loaded. Settings will take effect after applying."}));
        AudioTab& audio = dialog.audio_tab();
        EXPECT_EQ(audio.host_api_box()->currentText(), "JACK Audio Connection Kit");
        EXPECT_EQ(audio.device_box(0)->currentText(), "system");
        EXPECT_EQ(control<QComboBox>(dialog, "audio/sample_rate")->currentText(), "48000");
        EXPECT_EQ(control<QComboBox>(dialog, "cue/routing")->currentText(), "Master only");
        // The store holds the gain as a fraction and the field shows it in percent, so 0.8 appears
        // as 80. The store's own 0.5 would appear as 50.
        EXPECT_EQ(control<QSpinBox>(dialog, "mic/gain")->value(), 80);
        EXPECT_TRUE(control<QCheckBox>(dialog, "mic/enabled")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(dialog, "cue_points/restart_on_cue")->isChecked());
        EXPECT_EQ(control<QSpinBox>(dialog, "sfx/volume")->value(), 33);
        // The edit to 9.0 is gone and the stored value is back, while the volume above keeps its
        // unapplied 33. A load therefore refreshes some fields outside the profile and leaves
        // others alone.
        EXPECT_EQ(control<QDoubleSpinBox>(dialog, "music/default_fade_in")->value(), 3.0);
    });
}

// The microphone gain changes from 0.5 to 0.7 in both cases, so a difference outside the audio
// devices must not cause a restart. Only the first case also changes the output device.
TEST(SettingsDialog, ApplyAfterALoadedProfileRestartsOnlyWhenItsAudioDiffers) {
    struct Case {
        const char* name;
        Json output;
        bool restarts;
    };
    const Case cases[] = {
        {"another output device", "USB Headset: Audio (hw:1,0)", true},
        {"the devices in use", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig([&](WindowRig& r) {
            r.config.set(keys::audio::host_api, "ALSA");
            r.config.set(keys::audio::output.name, c.output);
            r.config.set(keys::mic::gain, 0.7);
            r.config.save_profile("Saved");
            // The store goes back to no named output. In the second case the profile holds null as
            // well, so loading it brings no audio difference.
            r.config.set(keys::audio::output.name, nullptr);
            r.config.set(keys::mic::gain, 0.5);
        });
        // Taken once the window exists, so refreshes made while it was being built do not count.
        // The checks below look at the difference from here.
        const int refreshes = rig.backend->refresh_count;
        with_settings(rig, CommandId::settings_profiles, [&](SettingsDialog& dialog) {
            choose(dialog.profiles_tab().saved_box(), "Saved");
            QTest::mouseClick(control<QPushButton>(dialog, "load_profile"), Qt::LeftButton);
            // Nothing reaches the engine before Apply.
            EXPECT_EQ(rig.backend->refresh_count, refreshes);
            // Removes the load message, so the last message checked below can only come from what
            // follows.
            rig.said.clear();
            press_apply(dialog);
        });
        EXPECT_EQ(rig.backend->refresh_count, refreshes + (c.restarts ? 1 : 0));
        EXPECT_EQ(rig.said.last(), c.restarts ? QString("Settings applied. Audio ready.")
                                              : QString("Settings applied."));
        if (c.restarts) {
            // A restart must also open the right device: the name stored in the profile has to
            // arrive in the stream request as a device index.
            const auto streams = rig.backend->running();
            ASSERT_FALSE(streams.empty());
            EXPECT_EQ(streams.front().request.device, 1);  // the headset
        }
        // The loaded gain is stored whether or not the audio was restarted.
        EXPECT_EQ(rig.config.get(keys::mic::gain), 0.7);
    }
}

}  // namespace
}  // namespace quorvel::test
