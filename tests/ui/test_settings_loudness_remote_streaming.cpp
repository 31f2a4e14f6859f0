// The Loudness, Remote Control and Streaming tabs, whose sections the settings file holds only
// once a row is changed: what Apply writes, OSC started on the port shown, text rows stored
// trimmed, and the line on whether the stream password travels readable.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QUdpSocket>

#include "settings_dialog_fixture.h"
#include "text_file.h"
#include "ui/capabilities/remote_control/osc_listener.h"
#include "ui/capabilities/remote_control/remote_control.h"

namespace quorvel::test {
namespace {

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
    EXPECT_EQ(rig.window->capability<RemoteControl>().osc(), nullptr);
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
    ASSERT_NE(rig.window->capability<RemoteControl>().osc(), nullptr);
    EXPECT_TRUE(rig.window->capability<RemoteControl>().osc()->listening());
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

}  // namespace
}  // namespace quorvel::test
