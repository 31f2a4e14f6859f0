// Tab "Crossfade": how long the outgoing track fades under the next one.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_crossfade_tab() {
    // Static, because the form keeps a pointer to each of these rows for as long as the tab lives;
    // a local vector would leave those pointers dangling. It is built at the first call and shared
    // by later tabs.
    static const std::vector<Row> rows = {
        decimal("Crossfade duration between tracks (seconds):", keys::music::crossfade_duration,
                0.0, 30.0)
            .named("Crossfade duration"),
        note("A crossfade overlaps the outgoing and incoming tracks when the queue moves to the "
             "next song.  A value of 0 plays the next track immediately.  Forced Next (pressing "
             "Enter on another song) uses the Default Fade settings on the Fade tab instead."),
    };
    return std::make_unique<FormTab>(SettingsTabId::crossfade, rows);
}

}  // namespace quorvel
