// Tab "Microphone": input, routing, talkover and push-to-talk, and the cue-point restart.
// An audio profile holds the microphone section, so every row is set again after a profile load.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

namespace {

// Marks the whole list in one place, so a row added to the table later cannot be forgotten. It
// overrides any refresh mode a row set for itself. Headings and notes are marked too, without
// effect, because only rows with a bound control are loaded.
std::vector<Row> all_refreshed(std::vector<Row> rows) {
    for (Row& row : rows) row.refresh = Refresh::yes;
    return rows;
}

}  // namespace

std::unique_ptr<SettingsTab> make_microphone_tab() {
    // The marked copy is what gets kept, and it must be static because the form holds pointers to
    // its rows. Gain and duck level are shown as whole percentages but stored as fractions: a
    // stored 0.8 appears as 80 and is written back as 80 / 100.0.
    static const std::vector<Row> rows = all_refreshed({
        check(keys::mic::enabled, "Enable microphone input (F5 toggles)"),
        check(keys::mic::muted, "Mute microphone"),
        percent("Microphone gain:", keys::mic::gain, 0, 100),
        check(keys::mic::route_to_main, "Route microphone to Main Output"),
        check(keys::mic::monitor_mic, "Route microphone to Monitor Output"),
        heading("Talkover / Ducking"),
        check(keys::mic::talkover_enabled,
              "Enable automatic talkover (duck music when mic is active)"),
        percent("Duck level (music level during talkover):", keys::mic::duck_level, 0, 100)
            .named("Duck level"),
        decimal("Attack time (seconds):", keys::mic::attack_time, 0.01, 5.0)
            .stepped(0.05)
            .named("Attack time"),
        decimal("Release time (seconds):", keys::mic::release_time, 0.01, 10.0)
            .stepped(0.1)
            .named("Release time"),
        heading("Push-to-Talk"),
        check(keys::mic::push_to_talk, "Enable Push-to-Talk"),
        heading("Cue Points"),
        check(keys::cue_points::restart_on_cue, "Restart from 0:00 when playing a cue on Main"),
        note("The microphone is mixed into the master and/or monitor buses. Choose the input "
             "device on the Audio tab. F5 toggles the microphone on and off. Talkover "
             "automatically ducks the music when the microphone picks up audio."),
    });
    return std::make_unique<FormTab>(SettingsTabId::microphone, rows);
}

}  // namespace quorvel
