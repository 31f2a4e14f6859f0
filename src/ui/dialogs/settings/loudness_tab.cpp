// Tab "Loudness": playing every track and effect at a measured loudness.
#include "core/loudness.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_loudness_tab() {
    namespace l = keys::loudness;
    // Each of these values is written only when it differs from what the form showed after
    // loading, so an Apply meant for another tab leaves them alone. This also protects values the
    // controls cannot show exactly: with one decimal, a stored track loudness of -14.26 appears as
    // -14.3, and the store keeps -14.26 until the user changes the field. Static, as the form
    // points into the vector.
    static const std::vector<Row> rows = {
        check(l::enabled, "Play tracks and sound effects at the same loudness")
            .written_when_changed(),
        decimal("Track loudness (LUFS):", l::track_target, -40.0, -5.0)
            .stepped(0.5, 1)
            .named("Track loudness")
            .written_when_changed(),
        decimal("Sound effect loudness (LUFS):", l::effect_target, -40.0, -5.0)
            .stepped(0.5, 1)
            .named("Sound effect loudness")
            .written_when_changed(),
        decimal("True peak ceiling (dBTP):", l::ceiling, -12.0, 0.0)
            .stepped(0.5, 1)
            .named("True peak ceiling")
            .written_when_changed(),
        note("Every track and sound effect is measured in the background.  With levelling on, "
             "each plays at its loudness target, and never louder than the true peak ceiling "
             "allows.  A file not measured yet plays as it is.  A change takes effect at the "
             "next start of a track or sound effect, never while one plays."),
    };
    return std::make_unique<FormTab>(SettingsTabId::loudness, rows);
}

}  // namespace quorvel
