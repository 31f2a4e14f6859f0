#pragma once
// The tabs of the settings dialog that are a form of rows and nothing else, one file each.
#include <functional>
#include <memory>
#include <string>

#include "ui/dialogs/settings/settings_tab.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_general_tab();
std::unique_ptr<SettingsTab> make_microphone_tab();
std::unique_ptr<SettingsTab> make_sound_effects_tab();
std::unique_ptr<SettingsTab> make_playback_tab();
std::unique_ptr<SettingsTab> make_fade_tab();
std::unique_ptr<SettingsTab> make_crossfade_tab();
std::unique_ptr<SettingsTab> make_ducking_tab();
std::unique_ptr<SettingsTab> make_cue_monitor_tab();
std::unique_ptr<SettingsTab> make_accessibility_tab();
std::unique_ptr<SettingsTab> make_loudness_tab();

}  // namespace quorvel
