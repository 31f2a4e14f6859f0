// Tab "Fade": the default fade-in and fade-out of tracks.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_fade_tab() {
    namespace m = keys::music;
    // The rows are static because the form keeps pointers to them. Both check boxes and both
    // durations are set again after a profile load, which replaces edits not applied yet. A
    // duration is loaded and stored whether or not its check box is on, so switching a fade off
    // keeps its length for the next time it is switched on.
    static const std::vector<Row> rows = {
        check(m::default_fade_in_enabled, "Default Fade-In").refreshed(),
        decimal("Default Fade-In Duration (seconds):", m::default_fade_in, 0.0, 30.0)
            .named("Default Fade-In Duration")
            .refreshed(),
        check(m::default_fade_out_enabled, "Default Fade-Out").refreshed(),
        decimal("Default Fade-Out Duration (seconds):", m::default_fade_out, 0.0, 30.0)
            .named("Default Fade-Out Duration")
            .refreshed(),
        note("Default Fade-In fades every new track in when it starts (normal play, queued play "
             "and forced next).  Default Fade-Out fades a track out when it ends naturally or "
             "when you press Enter on another song, which becomes a smooth forced-next "
             "transition instead of an abrupt stop.  These settings take effect immediately for "
             "subsequent playback; no restart is needed."),
    };
    return std::make_unique<FormTab>(SettingsTabId::fade, rows);
}

}  // namespace quorvel
