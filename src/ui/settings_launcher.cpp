/*
 * Connects menu commands to the settings dialog. bind_settings_commands() registers one handler
 * per command in its table, and each handler calls open_settings() with its tab title.
 * open_settings() builds a new dialog for each call, gives it hooks into the window and hands it
 * to the window's dialog seam, so no dialog object is kept between openings.
 */
#include "settings_launcher.h"

#include <utility>

#include "ui/command_registry.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window.h"
#include "ui/microphone_switch.h"

namespace quorvel {

void open_settings(MainWindow& window, AudioEngine& engine, Config& config, Announcer& announcer,
                   const QString& tab) {
    SettingsDialog::WindowHooks hooks;
    hooks.apply_performance_mode = [&window] { window._apply_performance_mode(); };
    hooks.set_mic_on = [&window](bool on) { window.microphone().set_on(on); };
    hooks.reload_sound_effects = [&window] { window.reload_sound_effects(); };
    SettingsDialog dialog(config, engine, announcer, &window, tab, std::move(hooks));
    // The dialog lives on the stack, so run() has to be done with it before it returns.
    window.seam().run(dialog);
}

void bind_settings_commands(CommandRegistry& commands, MainWindow& window, AudioEngine& engine,
                            Config& config, Announcer& announcer) {
    static constexpr std::pair<CommandId, const char*> TABS[] = {
        {CommandId::audio_settings, "Audio"},
        // The diagnostics are on the Audio tab.
        {CommandId::audio_diagnostics, "Audio"},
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
    };
    for (const auto& [id, tab] : TABS) {
        // The handlers hold references, so the window, engine, config and announcer must outlive
        // the bindings; the title is kept as a QString of the handler's own.
        commands.bind(id, [&window, &engine, &config, &announcer, title = QString::fromUtf8(tab)] {
            open_settings(window, engine, config, announcer, title);
        });
    }
}

}  // namespace quorvel
