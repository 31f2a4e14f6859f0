// Tab "Playback": the music volume and the pitch keys with their fade.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_playback_tab() {
    namespace m = keys::music;
    // Music volume is a whole number in the store too, 80 and not 0.8, so it uses whole() with a
    // suffix; percent() would store a fraction. The downward limits are negative semitones, with
    // the deepest pitch as the low end of the range. A positive stored value, such as 12.0 for the
    // maximum pitch down, is therefore shown as -1.0.
    static const std::vector<Row> rows = {
        whole("Music volume:", m::volume, 0, 100).suffixed(" %"),
        decimal("Pitch step (semitones per press):", m::pitch_step, 0.1, 12.0).stepped(0.5, 1),
        decimal("Maximum pitch up (semitones):", m::max_pitch_up, 1.0, 24.0),
        decimal("Maximum pitch down (semitones):", m::max_pitch_down, -24.0, -1.0),
        decimal("Pitch-down fade threshold (semitones):", m::pitch_fade_threshold, -12.0, -1.0),
        decimal("Pitch-down fade duration (seconds):", m::pitch_fade_duration, 0.1, 10.0)
            .stepped(0.1),
        check(m::stop_on_pitch_fade, "Stop the track when the pitch fade reaches silence"),
        check(m::recover_on_pitch_up, "Allow Page Up to recover volume after a pitch fade"),
        note("Page Up and Page Down adjust the pitch of the currently playing track. Pitch "
             "changes are temporary and never modify the file."),
    };
    return std::make_unique<FormTab>(SettingsTabId::playback, rows);
}

}  // namespace quorvel
