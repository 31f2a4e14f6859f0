/*
 * Connects each settings command to a dialog opened on the matching tab. One table holds the
 * pairs, and one loop gives every entry the same kind of handler, so a new command needs only a
 * new row.
 */
#include "settings_launcher.h"

#include <utility>

#include "ui/commands/command_registry.h"
#include "ui/ui_seams.h"

namespace quorvel {

void SettingsLauncher::bind(CommandRegistry& commands) const {
    // Several commands may share a tab: three of them open Audio.
    static constexpr std::pair<CommandId, SettingsTabId> TABS[] = {
        {CommandId::audio_settings, SettingsTabId::audio},
        // The diagnostics are on the Audio tab.
        {CommandId::audio_diagnostics, SettingsTabId::audio},
        {CommandId::settings_general, SettingsTabId::general},
        {CommandId::settings_audio, SettingsTabId::audio},
        {CommandId::settings_sound_effects, SettingsTabId::sound_effects},
        {CommandId::settings_microphone, SettingsTabId::microphone},
        {CommandId::settings_playback, SettingsTabId::playback},
        {CommandId::settings_fade, SettingsTabId::fade},
        {CommandId::settings_crossfade, SettingsTabId::crossfade},
        {CommandId::settings_ducking, SettingsTabId::ducking},
        {CommandId::settings_cue_monitor, SettingsTabId::cue_monitor},
        {CommandId::settings_accessibility, SettingsTabId::accessibility},
        {CommandId::settings_profiles, SettingsTabId::profiles},
        {CommandId::settings_loudness, SettingsTabId::loudness},
        {CommandId::settings_remote_control, SettingsTabId::remote_control},
        {CommandId::settings_streaming, SettingsTabId::streaming},
        {CommandId::settings_time_calls, SettingsTabId::time_calls},
        {CommandId::settings_clock, SettingsTabId::clock},
        {CommandId::settings_automation, SettingsTabId::automation},
    };
    for (const auto& [id, tab] : TABS) {
        // The handler holds a copy of the launcher, not a pointer to it, so it does not depend on
        // this object staying alive.
        commands.bind(id, [s = *this, tab] {
            // The extra pages are asked for at each opening; without a provider the list is empty.
            // The dialog is a local, built anew each time and destroyed once run returns.
            SettingsDialog dialog(s.config, s.engine, s.announcer, &s.window, tab, s.hooks,
                                  s.pages ? s.pages() : std::vector<SettingsPage>{});
            s.seam.run(dialog);
        });
    }
}

}  // namespace quorvel
