// Tab "Crossfade": how long the outgoing track fades under the next one, and the segues at
// the analysed cue points.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

// Describes the page as a table of rows and hands it to a FormTab, which builds the controls, sets
// them from the settings and writes them back on Apply. Each Apply writes the duration, but the
// segue switch only after the user changed it. Neither row is refreshed(), so loading an audio
// profile leaves both as shown.
std::unique_ptr<SettingsTab> make_crossfade_tab() {
    // Static because FormRows keeps pointers to these rows; a local table would leave them
    // dangling after the return.
    static const std::vector<Row> rows = {
        decimal("Crossfade duration between tracks (seconds):", keys::music::crossfade_duration,
                0.0, 30.0)
            .named("Crossfade duration"),
        note("A crossfade overlaps the outgoing and incoming tracks when the queue moves to the "
             "next song.  A value of 0 plays the next track immediately.  Forced Next (pressing "
             "Enter on another song) uses the Default Fade settings on the Fade tab instead."),
        check(keys::segues::enabled, "Segue automatically at the analysed cue points")
            .written_when_changed(),
        note("Every track is analysed in the background.  With segues on, an analysed track "
             "starts where its sound begins and ends where its sound ends, and the next queued "
             "track starts over its ending, under the crossfade above (with 0, the ending plays "
             "out).  A track's own outro marker and fade-out are kept.  Press A in the music "
             "window to hear the points of the selected track in the headphones."),
    };
    return std::make_unique<FormTab>(SettingsTabId::crossfade, rows);
}

}  // namespace quorvel
