// Tab "Cue and Monitor": where cue previews go.
#include "audio/roles/routing.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

namespace {

// The label is what the list shows; the routing text, as Json, is both what gets stored and what a
// stored value is compared with.
std::vector<Choice> routing_choices() {
    std::vector<Choice> choices;
    for (RoutingMode mode : ROUTING_MODES) {
        choices.push_back({routing_label(mode), Json(std::string(routing_text(mode)))});
    }
    return choices;
}

}  // namespace

std::unique_ptr<SettingsTab> make_cue_monitor_tab() {
    // With when_found, a loaded profile whose routing is not among the choices leaves the shown
    // entry alone.
    static const std::vector<Row> rows = {
        choice("Cue preview routing:", keys::cue::routing, routing_choices())
            .refreshed(Refresh::when_found),
        note("Cue previews can be sent to the monitor bus only, to master and monitor, or to the "
             "master bus only. This is also controlled live with Shift+C."),
    };
    return std::make_unique<FormTab>(SettingsTabId::cue_monitor, rows);
}

}  // namespace quorvel
