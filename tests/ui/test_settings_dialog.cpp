// The settings dialog itself: the menu items that open it on their tab, its tabs and size, the
// fields as the settings show them and store them, the font size, and an accessible name on
// every control.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "settings_dialog_fixture.h"
#include "ui/commands/menu_bar.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel::test {
namespace {

const QStringList TAB_TITLES = {
    "General",        "Audio",     "Microphone",      "Sound Effects", "Playback",  "Fade",
    "Crossfade",      "Ducking",   "Cue and Monitor", "Accessibility", "Profiles",  "Loudness",
    "Remote Control", "Streaming", "Time Calls",      "Clock",         "Automation"};

// ---- opening ----

TEST(SettingsDialog, EachMenuItemOpensTheDialogOnItsTabWithTheFocusOnTheTabBar) {
    WindowRig rig;
    const std::pair<CommandId, QString> items[] = {
        {CommandId::settings_general, "General"},
        {CommandId::settings_audio, "Audio"},
        {CommandId::settings_sound_effects, "Sound Effects"},
        {CommandId::settings_microphone, "Microphone"},
        {CommandId::settings_playback, "Playback"},
        {CommandId::settings_fade, "Fade"},
        {CommandId::settings_crossfade, "Crossfade"},
        {CommandId::settings_ducking, "Ducking"},
        {CommandId::settings_cue_monitor, "Cue and Monitor"},
        {CommandId::settings_accessibility, "Accessibility"},
        {CommandId::settings_profiles, "Profiles"},
        {CommandId::settings_loudness, "Loudness"},
        {CommandId::settings_remote_control, "Remote Control"},
        {CommandId::settings_streaming, "Streaming"},
        {CommandId::settings_time_calls, "Time Calls"},
        {CommandId::settings_clock, "Clock"},
        {CommandId::settings_automation, "Automation"},
        {CommandId::audio_settings, "Audio"},
        {CommandId::audio_diagnostics, "Audio"},
    };
    for (const auto& [command, title] : items) {
        SCOPED_TRACE(title.toStdString());
        QAction* item = rig.window->menus().action(command);
        ASSERT_NE(item, nullptr) << "no menu item";
        rig.dialogs.push_back([&, title = title](QDialog& dialog) {
            auto& settings = dynamic_cast<SettingsDialog&>(dialog);
            EXPECT_EQ(settings.windowTitle(), "Quorvel Settings");
            EXPECT_EQ(settings.parentWidget(), rig.window.get());
            QStringList shown;
            for (int i = 0; i < settings.tabs()->count(); ++i) {
                shown << settings.tabs()->tabText(i);
            }
            EXPECT_EQ(shown, TAB_TITLES);
            EXPECT_EQ(settings.tabs()->tabText(settings.tabs()->currentIndex()), title);
            EXPECT_EQ(QApplication::focusWidget(), settings.tabs()->tabBar());
            // Tab goes from the tab bar to the page, not to the bar's scroll arrows.
            for (const QWidget* inside : settings.tabs()->tabBar()->findChildren<QWidget*>()) {
                EXPECT_FALSE(inside->focusPolicy() & Qt::TabFocus)
                    << inside->metaObject()->className();
            }
            return int(QDialog::Rejected);
        });
        item->trigger();
        EXPECT_TRUE(rig.dialogs.empty()) << "the item opened no dialog";
    }
}

TEST(SettingsDialog, WithoutATabAskedItOpensGeneralAtTheAskedSize) {
    WindowRig rig;
    SettingsDialog dialog(rig.config, *rig.engine, rig.announcer, rig.window.get());
    EXPECT_EQ(dialog.tabs()->currentIndex(), 0);
    // Wider only when a row needs it: nothing is cut off.
    EXPECT_EQ(dialog.height(), 640);
    EXPECT_GE(dialog.width(), 560);
}

// ---- the fields as the settings show them ----

TEST(SettingsDialog, PercentFieldsShowWholePercentsRoundedToEvenAndStoreFractions) {
    struct Case {
        SettingKey<double> key;
        double stored;
        int shown;
    };
    const Case cases[] = {
        {keys::mic::gain, 0.5, 50},           {keys::music::duck_amount, 0.4, 40},
        {keys::mic::duck_level, 0.125, 12},    // 12.5: ties go to the even number
        {keys::mic::gain, 0.135, 14},          // 13.5
        {keys::mic::duck_level, 0.285, 28},    // 28.499999999999996
        {keys::music::duck_amount, 0.95, 90},  // the ducking box ends at 90
        {keys::mic::gain, 1.7, 100},          {keys::mic::duck_level, -0.2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key.key) + " " + std::to_string(c.stored));
        WindowRig rig([&](WindowRig& r) { r.config.set(c.key, c.stored); });
        with_settings(rig, [&](SettingsDialog& dialog) {
            auto* box = control<QSpinBox>(dialog, control_name(c.key));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->value(), c.shown);
            EXPECT_EQ(box->suffix(), " %");
            box->setValue(37);
            press_apply(dialog);
        });
        const Json stored = rig.config.get(c.key);
        EXPECT_TRUE(stored.is_number_float());
        EXPECT_DOUBLE_EQ(stored.get<double>(), 0.37);
    }
}

// A file without a setting: the field shows what the program plays with, not a value of its own
// (the crossfade once showed 2 s here while the deck played none).
TEST(SettingsDialog, ASettingTheFileLacksShowsTheValueTheProgramReads) {
    WindowRig rig([](WindowRig& r) {
        for (const auto& key : {keys::music::crossfade_duration, keys::music::default_fade_out,
                                keys::loudness::track_target}) {
            r.config.set(key, nullptr);
        }
        r.config.set(keys::control::osc_port, nullptr);
    });
    with_settings(rig, [&](SettingsDialog& dialog) {
        for (const auto& key : {keys::music::crossfade_duration, keys::music::default_fade_out,
                                keys::loudness::track_target}) {
            SCOPED_TRACE(std::string(key.key));
            auto* box = control<QDoubleSpinBox>(dialog, control_name(key));
            ASSERT_NE(box, nullptr);
            EXPECT_DOUBLE_EQ(box->value(), rig.config.read(key));
        }
        auto* port = control<QSpinBox>(dialog, control_name(keys::control::osc_port));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->value(), rig.config.read(keys::control::osc_port));
    });
    EXPECT_DOUBLE_EQ(rig.config.read(keys::music::crossfade_duration), 0.0);
}

// Every setting the dialog edits, changed away from its default and applied: each lands in its
// own key with the kind of number the file keeps (whole numbers stay whole).
TEST(SettingsDialog, ApplyStoresEveryFieldUnderItsKeyAsItsKindOfValue) {
    WindowRig rig;
    struct Edit {
        QString name;
        std::function<void(QWidget*)> change;
        Json expected;
    };
    const auto tick = [](bool on) {
        return [on](QWidget* w) { static_cast<QCheckBox*>(w)->setChecked(on); };
    };
    const auto whole = [](int v) {
        return [v](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(v); };
    };
    const auto dec = [](double v) {
        return [v](QWidget* w) { static_cast<QDoubleSpinBox*>(w)->setValue(v); };
    };
    const auto pick = [](const char* text) {
        return [text](QWidget* w) {
            auto* box = static_cast<QComboBox*>(w);
            box->setCurrentIndex(box->findText(text));
        };
    };
    const std::vector<Edit> edits = {
        {"ui/check_updates", tick(false), false},
        {"mic/enabled", tick(true), true},
        {"mic/muted", tick(true), true},
        {"mic/gain", whole(65), 0.65},
        {"mic/route_to_main", tick(false), false},
        {"mic/monitor_mic", tick(true), true},
        {"mic/talkover_enabled", tick(true), true},
        {"mic/duck_level", whole(20), 0.2},
        {"mic/attack_time", dec(0.35), 0.35},
        {"mic/release_time", dec(1.2), 1.2},
        {"mic/push_to_talk", tick(true), true},
        {"cue_points/restart_on_cue", tick(true), true},
        {"sfx/volume", whole(55), 55},
        {"sfx/voice_limit", whole(8), 8},
        {"music/volume", whole(70), 70},
        {"music/pitch_step", dec(0.5), 0.5},
        {"music/max_pitch_up", dec(6.0), 6.0},
        {"music/max_pitch_down", dec(-6.0), -6.0},
        {"music/pitch_fade_threshold", dec(-3.0), -3.0},
        {"music/pitch_fade_duration", dec(2.5), 2.5},
        {"music/stop_on_pitch_fade", tick(false), false},
        {"music/recover_on_pitch_up", tick(false), false},
        {"music/default_fade_in_enabled", tick(true), true},
        {"music/default_fade_in", dec(4.0), 4.0},
        {"music/default_fade_out_enabled", tick(true), true},
        {"music/default_fade_out", dec(5.0), 5.0},
        {"music/crossfade_duration", dec(7.0), 7.0},
        {"music/duck_enabled", tick(false), false},
        {"music/duck_amount", whole(25), 0.25},
        {"music/duck_release", dec(1.5), 1.5},
        {"cue/routing", pick("Master and Monitor"), "master_monitor"},
        {"ui/performance_mode", tick(true), true},
        {"ui/font_size", whole(14), 14},
        {"audio/buffer_size", pick("1024"), 1024},
        {"audio/sample_rate", pick("48000"), 48000},
    };
    const QFont font_before = QApplication::font();
    with_settings(rig, [&](SettingsDialog& dialog) {
        for (const Edit& e : edits) {
            QWidget* w = control<QWidget>(dialog, e.name);
            ASSERT_NE(w, nullptr);
            e.change(w);
        }
        press_apply(dialog);
    });
    QApplication::setFont(font_before);
    for (const Edit& e : edits) {
        const auto slash = e.name.indexOf('/');
        const Json stored =
            rig.config.get(e.name.left(slash).toStdString(), e.name.mid(slash + 1).toStdString());
        EXPECT_EQ(stored, e.expected) << e.name.toStdString();
        EXPECT_EQ(stored.type(), e.expected.type()) << e.name.toStdString();
    }
    // Written to the file too, in one go.
    Config reread(rig.dir / "config.json");
    EXPECT_EQ(reread.get(keys::music::crossfade_duration), 7.0);
    EXPECT_EQ(reread.get(keys::audio::sample_rate), 48000);
}

// ---- the font ----

TEST(SettingsDialog, FontSizeShowsClampedAndAChangeSetsTheApplicationFontAtOnce) {
    WindowRig rig([](WindowRig& r) { r.config.set(keys::ui::font_size, 40); });
    const QFont before = QApplication::font();
    QFont marked = before;
    marked.setPointSize(15);
    QApplication::setFont(marked);

    with_settings(rig, CommandId::settings_accessibility, [&](SettingsDialog& dialog) {
        auto* size = control<QSpinBox>(dialog, "ui/font_size");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->value(), 28);
        EXPECT_EQ(size->suffix(), " pt");
        EXPECT_EQ(size->accessibleName(), "Interface font size");
        // 28 differs from the stored 40: stored, and the font follows.
        press_apply(dialog);
        EXPECT_EQ(rig.config.get(keys::ui::font_size), 28);
        EXPECT_EQ(QApplication::font().pointSize(), 28);

        // Unchanged now: Apply leaves the application font alone.
        QApplication::setFont(marked);
        press_apply(dialog);
        EXPECT_EQ(QApplication::font().pointSize(), 15);

        size->setValue(20);
        press_apply(dialog);
        EXPECT_EQ(QApplication::font().pointSize(), 20);
        EXPECT_EQ(rig.config.get(keys::ui::font_size), 20);
    });
    QApplication::setFont(before);
}

// ---- accessibility ----

TEST(SettingsDialog, EveryControlOnEveryTabHasAnAccessibleName) {
    WindowRig rig;
    with_settings(rig, [&](SettingsDialog& dialog) {
        int checked = 0;
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()) continue;
            // The editor inside a spin box is part of that control, a combo box's list lives in
            // its popup, and the tab widget hands its focus to the tab bar.
            if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || w->window() != &dialog ||
                w->focusProxy()) {
                continue;
            }
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
            ++checked;
        }
        // General 2, Audio 7 (with the diagnostics button), Microphone 11, Sound Effects 2,
        // Playback 8, Fade 4, Crossfade 2, Ducking 3, Cue and Monitor 1, Accessibility 1,
        // Profiles 5, Loudness 4, Remote Control 6, Streaming 11 (with the line on the password's
        // privacy), Time Calls 11, Clock 10, Automation 2, the tab bar and the two buttons (not
        // the tab bar's scroll arrows): none was skipped.
        EXPECT_EQ(checked, 93);
    });
}

}  // namespace
}  // namespace quorvel::test
