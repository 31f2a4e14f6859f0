#pragma once
// The settings dialog on the real window over the scripted device layer. Each test opens it
// through the window's seam, as the menus do, and works its controls by their object names.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <functional>

#include "ui/dialogs/settings_dialog.h"
#include "window_fixture.h"

namespace quorvel::test {

// Opens the settings with a menu command, runs `body` on the open dialog, then closes it.
inline void with_settings(WindowRig& rig, CommandId command,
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

inline void with_settings(WindowRig& rig, const std::function<void(SettingsDialog&)>& body) {
    with_settings(rig, CommandId::settings_general, body);
}

template <typename T>
T* control(const SettingsDialog& dialog, const QString& name) {
    T* found = dialog.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

inline QPushButton* apply_button(const SettingsDialog& dialog) {
    for (QAbstractButton* b : dialog.buttons()->buttons()) {
        if (b->text() == "Apply") return qobject_cast<QPushButton*>(b);
    }
    return nullptr;
}

inline void press_apply(const SettingsDialog& dialog) {
    QPushButton* apply = apply_button(dialog);
    ASSERT_NE(apply, nullptr);
    QTest::mouseClick(apply, Qt::LeftButton);
}

inline void choose(QComboBox* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    const int at = box->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    box->setCurrentIndex(at);
}

inline QStringList entries(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

// Card names as ALSA and JACK report them here, plus one cut at 31 characters the way MME cuts
// them, so the loose matching has something to match.
inline void long_names(ScriptedBackend& b) {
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

}  // namespace quorvel::test
