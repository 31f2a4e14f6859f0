#pragma once
// Opening the settings dialog from the menus: each Settings item on its own tab, both Audio items
// on the Audio tab. The dialog runs modally through the dialog seam; what Apply asks of the rest
// of the interface comes in as hooks. UI thread only.
#include "ui/dialogs/settings_dialog.h"

class QWidget;

namespace quorvel {

class Announcer;
class CommandRegistry;
class Config;
struct DialogSeam;

struct SettingsLauncher {
    QWidget& window;  // parent of the dialog
    DialogSeam& seam;
    Config& config;
    EngineRoles engine;
    Announcer& announcer;
    SettingsDialog::ApplyHooks hooks;
    // The capabilities' pages, asked for at each opening.
    std::function<std::vector<SettingsPage>()> pages;

    // Binds the Settings menu's items and the Audio menu's two items. Each opening makes a dialog
    // for one showing, built from the stored settings.
    void bind(CommandRegistry& commands) const;
};

}  // namespace quorvel
