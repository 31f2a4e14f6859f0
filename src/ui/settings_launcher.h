#pragma once
// Opening the settings dialog from the window's menus: each Settings item on its own tab, both
// Audio items on the Audio tab. The dialog runs modally through the window's dialog seam and
// calls back into the window when settings are applied. UI thread only.
#include <QString>

namespace quorvel {

class Announcer;
class AudioEngine;
class CommandRegistry;
class Config;
class MainWindow;

// Runs the dialog on `tab` (a tab title; empty opens the first tab).
void open_settings(MainWindow& window, AudioEngine& engine, Config& config, Announcer& announcer,
                   const QString& tab);

// Binds the Settings menu's items and the Audio menu's two items.
void bind_settings_commands(CommandRegistry& commands, MainWindow& window, AudioEngine& engine,
                            Config& config, Announcer& announcer);

}  // namespace quorvel
