// The settings dialog on the real window over the scripted device layer: opening on a tab, the
// controls as the settings show them, the device lists, Apply with and without an audio restart,
// and the audio profiles. The dialog runs through the window's seam, as the menus run it.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QUdpSocket>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "text_file.h"
#include "ui/commands/menu_bar.h"
#include "ui/controllers/microphone_switch.h"
#include "ui/controllers/osc_listener.h"
#include "ui/controllers/remote_control.h"
#include "ui/controllers/soundboard.h"
#include "ui/dialogs/settings/audio_tab.h"
#include "ui/dialogs/settings/device_match.h"
#include "ui/dialogs/settings/profiles_tab.h"
#include "ui/dialogs/settings_dialog.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

const QStringList TAB_TITLES = {"General",         "Audio",         "Microphone", "Sound Effects",
                                "Playback",        "Fade",          "Crossfade",  "Ducking",
                                "Cue and Monitor", "Accessibility", "Profiles",   "Loudness",
                                "Remote Control",  "Streaming",     "Time Calls"};

// Opens the settings with a menu command, runs `body` on the open dialog, then closes it.
void with_settings(WindowRig& rig, CommandId command,
                   const std::function<void(SettingsDialog&)>& body) {
    bool ran = false;
    rig.dialogs.push_back([&](QDialog& dialog) {
        auto* settings = dynamic_cast<SettingsDialog*>(&dialog);
        EXPECT_NE(settings, nullptr);
        if (settings) body(*settings);
        ran = true;
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(rig.window->commands().run(command));
    ASSERT_TRUE(ran);
}

void with_settings(WindowRig& rig, const std::function<void(SettingsDialog&)>& body) {
    with_settings(rig, CommandId::settings_general, body);
}

template <typename T>
T* control(const SettingsDialog& dialog, const QString& name) {
    T* found = dialog.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

QPushButton* apply_button(const SettingsDialog& dialog) {
    for (QAbstractButton* b : dialog.buttons()->buttons()) {
        if (b->text() == "Apply") return qobject_cast<QPushButton*>(b);
    }
    return nullptr;
}

void press_apply(const SettingsDialog& dialog) {
    QPushButton* apply = apply_button(dialog);
    ASSERT_NE(apply, nullptr);
    QTest::mouseClick(apply, Qt::LeftButton);
}

void choose(QComboBox* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    const int at = box->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    box->setCurrentIndex(at);
}

QStringList entries(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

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

TEST(SettingsDialog, SampleRateAndBufferSizeShowTheFirstEntryForAnUnofferedNumber) {
    struct Case {
        Json rate;
        Json buffer;
        QString rate_shown;
        QString buffer_shown;
    };
    const Case cases[] = {
        {48000, 512, "48000", "512"},
        {96000, 300, "44100", "128"},
        {nullptr, nullptr, "44100", "256"},  // nothing stored: the defaults
        {22050, 1024, "44100", "1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate.dump() + " " + c.buffer.dump());
        WindowRig rig([&](WindowRig& r) {
            if (!c.rate.is_null()) r.config.set(keys::audio::sample_rate, c.rate);
            if (!c.buffer.is_null()) r.config.set(keys::audio::buffer_size, c.buffer);
        });
        with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
            auto* rate = control<QComboBox>(dialog, "audio/sample_rate");
            auto* buffer = control<QComboBox>(dialog, "audio/buffer_size");
            ASSERT_TRUE(rate && buffer);
            EXPECT_EQ(entries(rate), QStringList({"44100", "48000"}));
            EXPECT_EQ(entries(buffer), QStringList({"128", "256", "512", "1024"}));
            EXPECT_EQ(rate->currentText(), c.rate_shown);
            EXPECT_EQ(buffer->currentText(), c.buffer_shown);
        });
    }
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

// The loudness settings are ours: an Apply writes only the ones the user changed, so the file
// keeps no loudness section until then.
TEST(SettingsDialog, LoudnessRowsAreWrittenOnlyOnceChanged) {
    WindowRig rig;
    const auto stored_section = [&] {
        return Json::parse(read_text(rig.dir / "config.json")).value("loudness", Json("absent"));
    };
    with_settings(rig, [&](SettingsDialog& dialog) {
        control<QSpinBox>(dialog, "sfx/volume")->setValue(33);
        press_apply(dialog);
        EXPECT_EQ(stored_section(), "absent");
        EXPECT_FALSE(control<QCheckBox>(dialog, "loudness/enabled")->isChecked());
        EXPECT_EQ(control<QDoubleSpinBox>(dialog, "loudness/track_target")->value(), -18.0);
        control<QDoubleSpinBox>(dialog, "loudness/track_target")->setValue(-16.5);
        press_apply(dialog);
    });
    EXPECT_EQ(stored_section(), Json({{"track_target", -16.5}}));
}

// Remote control is ours too, and off until chosen; Apply starts OSC on the port shown, and a
// port it cannot take is said.
TEST(SettingsDialog, RemoteControlRowsAreWrittenOnlyOnceChangedAndApplyStartsOsc) {
    WindowRig rig;
    const auto stored_section = [&] {
        return Json::parse(read_text(rig.dir / "config.json")).value("control", Json("absent"));
    };
    EXPECT_EQ(rig.window->remote().osc(), nullptr);
    QUdpSocket taken;
    ASSERT_TRUE(taken.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const int port = taken.localPort();
    with_settings(rig, CommandId::settings_remote_control, [&](SettingsDialog& dialog) {
        EXPECT_FALSE(control<QCheckBox>(dialog, "control/media_keys")->isChecked());
        EXPECT_EQ(control<QComboBox>(dialog, "control/osc_address")->currentText(),
                  "This computer only");
        press_apply(dialog);
        EXPECT_EQ(stored_section(), "absent");
        control<QCheckBox>(dialog, "control/osc")->setChecked(true);
        control<QSpinBox>(dialog, "control/osc_port")->setValue(port);
        press_apply(dialog);
        EXPECT_TRUE(eventually_processing([&] {
            return rig.said.contains(QString("OSC could not listen on port %1.").arg(port));
        }));
        taken.close();
        press_apply(dialog);
    });
    EXPECT_EQ(stored_section(), Json({{"osc", true}, {"osc_port", port}}));
    ASSERT_NE(rig.window->remote().osc(), nullptr);
    EXPECT_TRUE(rig.window->remote().osc()->listening());
}

// The streaming rows are ours too, text lines among them: typed text is stored trimmed, only
// the rows changed are written, and a stored value shows again when the dialog opens.
TEST(SettingsDialog, StreamingRowsAreWrittenOnlyOnceChangedAndShowWhatIsStored) {
    WindowRig rig;
    const auto stored_section = [&] {
        return Json::parse(read_text(rig.dir / "config.json")).value("streaming", Json("absent"));
    };
    with_settings(rig, CommandId::settings_streaming, [&](SettingsDialog& dialog) {
        auto* server = control<QLineEdit>(dialog, "streaming/server");
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->text(), "localhost");
        EXPECT_EQ(server->accessibleName(), "Server");
        control<QSpinBox>(dialog, "sfx/volume")->setValue(33);
        press_apply(dialog);
        EXPECT_EQ(stored_section(), "absent");
        server->selectAll();
        QTest::keyClicks(server, " radio.example.org ");
        choose(control<QComboBox>(dialog, "streaming/encoder"), "MP3");
        press_apply(dialog);
    });
    EXPECT_EQ(stored_section(), Json({{"server", "radio.example.org"}, {"encoder", "mp3"}}));
    with_settings(rig, CommandId::settings_streaming, [&](SettingsDialog& dialog) {
        EXPECT_EQ(control<QLineEdit>(dialog, "streaming/server")->text(), "radio.example.org");
        EXPECT_EQ(control<QComboBox>(dialog, "streaming/encoder")->currentText(), "MP3");
    });
}

// The line under the streaming form tells whether the password crosses the network readable,
// and follows the server type and the encryption as they are changed.
TEST(SettingsDialog, StreamingSaysWhenThePasswordTravelsReadable) {
    WindowRig rig;
    with_settings(rig, CommandId::settings_streaming, [&](SettingsDialog& dialog) {
        auto* line = dialog.findChild<QLabel*>("streaming_password_privacy");
        auto* type = control<QComboBox>(dialog, "streaming/protocol");
        auto* tls = control<QCheckBox>(dialog, "streaming/tls");
        ASSERT_TRUE(line && type && tls);
        struct Case {
            const char* type;
            bool tls;
            const char* starts;
        };
        for (const Case c : {Case{"Icecast", false, "Without encryption the password"},
                             Case{"Icecast", true, "The password and the stream are encrypted."},
                             Case{"Shoutcast (MP3 only)", true, "Shoutcast servers take the"},
                             Case{"Icecast", true, "The password and the stream are encrypted."}}) {
            SCOPED_TRACE(std::string(c.type) + (c.tls ? " with TLS" : ""));
            choose(type, c.type);
            tls->setChecked(c.tls);
            EXPECT_TRUE(line->text().startsWith(c.starts)) << line->text().toStdString();
            EXPECT_EQ(line->accessibleName(), line->text());
        }
    });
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

// ---- the audio system and device lists ----

// Card names as ALSA and JACK report them here, plus one cut at 31 characters the way MME cuts
// them, so the loose matching has something to match.
void long_names(ScriptedBackend& b) {
    b.apis.clear();
    b.device_list.clear();
    const int alsa = b.add_host_api("ALSA");
    const int jack = b.add_host_api("JACK Audio Connection Kit");
    b.add_device("Focusrite Scarlett 2i2 USB Audio (hw:2,0)", alsa, 2, 2);  // 41 characters
    b.add_device("HDA Intel PCH: ALC3246 Analog (hw:0,0)", alsa, 2, 2);
    b.add_device("USB Mic (hw:3,0)", alsa, 0, 1);
    b.add_device("Focusrite Scarlett 2i2 USB Audi", jack, 2, 0);  // the first 31
    b.add_device("system", jack, 2, 2);
    b.set_api_defaults(alsa, 1, 1);
    b.set_api_defaults(jack, 4, 4);
    b.default_output = 1;
    b.default_input = 1;
}

TEST(SettingsDialog, DeviceListsShowTheSystemsDevicesByDirectionAndSelectTheStoredOnes) {
    WindowRig rig([](WindowRig& r) {
        long_names(*r.backend);
        r.config.set(keys::audio::host_api, "JACK Audio Connection Kit");
        r.config.set(keys::audio::output.name, "Focusrite Scarlett 2i2 USB Audio (hw:2,0)");
        r.config.set(keys::audio::monitor.name, "SYSTEM");  // case does not matter
        r.config.set(keys::audio::input.name, "Unplugged Microphone");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        AudioTab& audio = dialog.audio_tab();
        EXPECT_EQ(entries(audio.host_api_box()),
                  QStringList({"ALSA", "JACK Audio Connection Kit"}));
        EXPECT_EQ(audio.host_api_box()->currentText(), "JACK Audio Connection Kit");
        EXPECT_EQ(entries(audio.device_box(0)),
                  QStringList({"System default", "Focusrite Scarlett 2i2 USB Audi", "system"}));
        EXPECT_EQ(entries(audio.device_box(2)), QStringList({"System default", "system"}));
        // The 41-character stored name finds its 31-character form.
        EXPECT_EQ(audio.device_box(0)->currentText(), "Focusrite Scarlett 2i2 USB Audi");
        EXPECT_EQ(audio.device_box(1)->currentText(), "system");
        EXPECT_EQ(audio.device_box(2)->currentText(), "System default");

        // Under ALSA the full name is listed; the microphone list has the input-only device.
        choose(audio.host_api_box(), "ALSA");
        EXPECT_EQ(entries(audio.device_box(0)),
                  QStringList({"System default", "Focusrite Scarlett 2i2 USB Audio (hw:2,0)",
                               "HDA Intel PCH: ALC3246 Analog (hw:0,0)"}));
        EXPECT_EQ(entries(audio.device_box(2)),
                  QStringList({"System default", "Focusrite Scarlett 2i2 USB Audio (hw:2,0)",
                               "HDA Intel PCH: ALC3246 Analog (hw:0,0)", "USB Mic (hw:3,0)"}));
        EXPECT_EQ(audio.device_box(0)->currentText(), "Focusrite Scarlett 2i2 USB Audio (hw:2,0)");
        EXPECT_EQ(audio.device_box(1)->currentText(), "System default");
    });
}

TEST(SettingsDialog, DeviceNameMatchingRules) {
    const QString full40 = "Speakers (Realtek High Definition Audio)";  // 40 characters
    ASSERT_EQ(full40.size(), 40);
    const QString cut31 = full40.left(31);
    struct Case {
        const char* name;
        QStringList listed;
        QString stored;
        std::optional<qsizetype> expected;
    };
    const Case cases[] = {
        {"exact", {"Line Out", "Headphones"}, "Headphones", 1},
        {"case and spacing", {"USB   Headset"}, "  usb headset ", 0},
        {"listed 31 of the stored 40", {"Line Out", cut31}, full40, 1},
        {"stored 31, listed 40", {full40}, cut31, 0},
        {"stored under 20 matches only an equal name",
         {"USB Audio Device (hw:1,0)"},
         "USB Audio Device",
         std::nullopt},
        {"listed under 20 is no prefix",
         {"USB Audio"},
         "USB Audio Device Extra Long",
         std::nullopt},
        {"listed of exactly 20 is a prefix",
         {"12345678901234567890"},
         "12345678901234567890 more",
         0},
        {"listed of 19 is not", {"1234567890123456789"}, "1234567890123456789 more", std::nullopt},
        {"the first match wins over a later exact one", {full40, cut31}, cut31, 0},
        {"nothing stored", {"Line Out"}, "", std::nullopt},
        {"white space only", {"Line Out"}, "   ", std::nullopt},
        {"not there", {"Line Out"}, "Headphones", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(match_device(c.listed, c.stored), c.expected) << c.name;
    }
}

TEST(SettingsDialog, ChangingTheAudioSystemSaysWhatItHasAndShowsTheStoredDevicesAgain) {
    WindowRig rig([](WindowRig& r) {
        r.config.set(keys::audio::output.name, "USB Headset: Audio (hw:1,0)");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        AudioTab& audio = dialog.audio_tab();
        EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join('|').toStdString();
        EXPECT_EQ(audio.host_api_box()->currentText(), "ALSA");  // nothing stored: the default
        EXPECT_EQ(audio.device_box(0)->currentText(), "USB Headset: Audio (hw:1,0)");
        // An edit in a list is not carried over a change of the audio system.
        audio.device_box(0)->setCurrentIndex(0);

        audio.host_api_box()->setFocus();
        QTest::keyClick(audio.host_api_box(), Qt::Key_Down);
        EXPECT_EQ(audio.host_api_box()->currentText(), "JACK Audio Connection Kit");
        QTest::keyClick(audio.host_api_box(), Qt::Key_Up);
        EXPECT_EQ(rig.said, QStringList({"JACK Audio Connection Kit: 1 output device, 1 input "
                                         "device.",
                                         "ALSA: 2 output devices, 2 input devices."}));
        EXPECT_EQ(audio.device_box(0)->currentText(), "USB Headset: Audio (hw:1,0)");
    });
}

TEST(SettingsDialog, TheCountSentenceUsesTheSingularForExactlyOne) {
    WindowRig rig([](WindowRig& r) {
        r.backend->apis.clear();
        r.backend->device_list.clear();
        const int alsa = r.backend->add_host_api("ALSA");
        const int jack = r.backend->add_host_api("JACK Audio Connection Kit");
        r.backend->add_device("card", alsa, 2, 0);  // no input under ALSA
        r.backend->add_device("system", jack, 2, 2);
        r.backend->add_device("other", jack, 2, 0);
        r.backend->add_device("capture", jack, 0, 2);
        r.backend->set_api_defaults(alsa, 0, -1);
        r.backend->default_output = 0;
        r.config.set(keys::audio::host_api, "JACK Audio Connection Kit");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        choose(dialog.audio_tab().host_api_box(), "ALSA");
        choose(dialog.audio_tab().host_api_box(), "JACK Audio Connection Kit");
    });
    EXPECT_EQ(rig.said, QStringList({"ALSA: 1 output device, 0 input devices.",
                                     "JACK Audio Connection Kit: 2 output devices, 2 input "
                                     "devices."}));
}

TEST(SettingsDialog, WithoutAnyDeviceEverySystemIsOfferedAndOnlySystemDefault) {
    WindowRig rig([](WindowRig& r) {
        r.backend->device_list.clear();
        r.config.set(keys::audio::output.name, "HDA Intel PCH: ALC3246 Analog (hw:0,0)");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        AudioTab& audio = dialog.audio_tab();
        EXPECT_EQ(entries(audio.host_api_box()),
                  QStringList({"ALSA", "JACK Audio Connection Kit"}));
        for (std::size_t i = 0; i < AudioTab::DEVICE_LISTS; ++i) {
            EXPECT_EQ(entries(audio.device_box(i)), QStringList({"System default"}));
        }
    });
}

TEST(SettingsDialog, RefreshAudioDiagnosticsShowsTheEnginesLineNow) {
    WindowRig rig;
    with_settings(rig, CommandId::audio_diagnostics, [&](SettingsDialog& dialog) {
        auto* line = control<QLabel>(dialog, "diagnostics");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(),
                  "Output: HDA Intel PCH: ALC3246 Analog (hw:0,0), 44100 Hz, buffer 256");
        EXPECT_EQ(line->accessibleName(), "Audio diagnostics");
        // Two underruns since the dialog opened: the label still shows the opening line.
        rig.pump(STATUS_OUTPUT_UNDERFLOW);
        rig.pump(STATUS_OUTPUT_UNDERFLOW);
        EXPECT_EQ(line->text(),
                  "Output: HDA Intel PCH: ALC3246 Analog (hw:0,0), 44100 Hz, buffer 256");
        QTest::mouseClick(control<QPushButton>(dialog, "refresh_diagnostics"), Qt::LeftButton);
        EXPECT_EQ(line->text(),
                  "Output: HDA Intel PCH: ALC3246 Analog (hw:0,0), 44100 Hz, buffer 256, buffer "
                  "underruns 2, overruns 0");
        EXPECT_EQ(rig.said, QStringList({"Audio diagnostics refreshed."}));
    });
}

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

// ---- profiles ----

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
        rig.said.clear();

        profiles.name_field()->setText("  Club night ");
        QTest::mouseClick(save, Qt::LeftButton);
        rig.config.set(keys::mic::gain, 0.9);  // as if applied in between
        // Enter in the name field saves too.
        profiles.name_field()->setFocus();
        QTest::keyClick(profiles.name_field(), Qt::Key_Return);
        EXPECT_EQ(rig.said,
                  QStringList({"Profile Club night saved.", "Profile Club night saved."}));
        EXPECT_EQ(entries(profiles.saved_box()), QStringList({"Club night"}));
        EXPECT_EQ(profiles.saved_box()->currentText(), "Club night");
        EXPECT_EQ(profiles.name_field()->text(), "  Club night ");
        EXPECT_EQ(rig.config.profile_names(), std::vector<std::string>({"Club night"}));
        EXPECT_EQ(rig.config.get(keys::section::profiles, "Club night")["mic"]["gain"], 0.9);
    });
}

TEST(SettingsDialog, ProfilesAreListedSortedAndLoadAndDeleteSayWhatHappened) {
    WindowRig rig([](WindowRig& r) {
        r.config.save_profile("b");
        r.config.save_profile("A");
        r.config.set(keys::section::profiles, "empty", Json::object());
    });
    with_settings(rig, CommandId::settings_profiles, [&](SettingsDialog& dialog) {
        ProfilesTab& profiles = dialog.profiles_tab();
        EXPECT_EQ(entries(profiles.saved_box()), QStringList({"A", "b", "empty"}));
        choose(profiles.saved_box(), "empty");
        QTest::mouseClick(control<QPushButton>(dialog, "load_profile"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(dialog, "delete_profile"), Qt::LeftButton);
        EXPECT_EQ(entries(profiles.saved_box()), QStringList({"A", "b"}));
        profiles.saved_box()->setCurrentIndex(-1);
        QTest::mouseClick(control<QPushButton>(dialog, "load_profile"), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(dialog, "delete_profile"), Qt::LeftButton);
    });
    EXPECT_EQ(rig.said, QStringList({"Could not load profile empty.", "Profile empty deleted.",
                                     "No profile selected.", "No profile selected."}));
    EXPECT_EQ(rig.config.profile_names(), std::vector<std::string>({"A", "b"}));
}

TEST(SettingsDialog, ALoadedProfileRefreshesItsFieldsSilentlyAndLeavesTheOthers) {
    WindowRig rig([](WindowRig& r) {
        r.config.set(keys::audio::host_api, "JACK Audio Connection Kit");
        r.config.set(keys::audio::output.name, "system");
        r.config.set(keys::audio::sample_rate, 48000);
        r.config.set(keys::cue::routing, "master_only");
        r.config.set(keys::mic::gain, 0.8);
        r.config.set(keys::mic::enabled, true);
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
        EXPECT_EQ(rig.said,
                  QStringList({"Profile Stage loaded. Settings will take effect after applying."}));
        AudioTab& audio = dialog.audio_tab();
        EXPECT_EQ(audio.host_api_box()->currentText(), "JACK Audio Connection Kit");
        EXPECT_EQ(audio.device_box(0)->currentText(), "system");
        EXPECT_EQ(control<QComboBox>(dialog, "audio/sample_rate")->currentText(), "48000");
        EXPECT_EQ(control<QComboBox>(dialog, "cue/routing")->currentText(), "Master only");
        EXPECT_EQ(control<QSpinBox>(dialog, "mic/gain")->value(), 80);
        EXPECT_TRUE(control<QCheckBox>(dialog, "mic/enabled")->isChecked());
        EXPECT_FALSE(control<QCheckBox>(dialog, "cue_points/restart_on_cue")->isChecked());
        EXPECT_EQ(control<QSpinBox>(dialog, "sfx/volume")->value(), 33);
        EXPECT_EQ(control<QDoubleSpinBox>(dialog, "music/default_fade_in")->value(), 3.0);
    });
}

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
            r.config.set(keys::audio::output.name, nullptr);
            r.config.set(keys::mic::gain, 0.5);
        });
        const int refreshes = rig.backend->refresh_count;
        with_settings(rig, CommandId::settings_profiles, [&](SettingsDialog& dialog) {
            choose(dialog.profiles_tab().saved_box(), "Saved");
            QTest::mouseClick(control<QPushButton>(dialog, "load_profile"), Qt::LeftButton);
            // Nothing reaches the engine before Apply.
            EXPECT_EQ(rig.backend->refresh_count, refreshes);
            rig.said.clear();
            press_apply(dialog);
        });
        EXPECT_EQ(rig.backend->refresh_count, refreshes + (c.restarts ? 1 : 0));
        EXPECT_EQ(rig.said.last(), c.restarts ? QString("Settings applied. Audio ready.")
                                              : QString("Settings applied."));
        if (c.restarts) {
            const auto streams = rig.backend->running();
            ASSERT_FALSE(streams.empty());
            EXPECT_EQ(streams.front().request.device, 1);  // the headset
        }
        EXPECT_EQ(rig.config.get(keys::mic::gain), 0.7);
    }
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
        // Playback 8, Fade 4, Crossfade 1, Ducking 3, Cue and Monitor 1, Accessibility 1,
        // Profiles 5, Loudness 4, Remote Control 6, Streaming 11 (with the line on the password's
        // privacy), Time Calls 11, the tab bar and the two buttons (not the tab bar's scroll
        // arrows): none was skipped.
        EXPECT_EQ(checked, 80);
    });
}

}  // namespace
}  // namespace quorvel::test
