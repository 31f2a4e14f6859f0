// Tab "Cue and Monitor": where cue previews go.
#include "audio/routing.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

namespace {

std::vector<Choice> routing_choices() {
    std::vector<Choice> choices;
    for (std::size_t i = 0; i < ROUTING_MODES.size(); ++i) {
        choices.push_back({ROUTING_LABELS[i], Json(std::string(ROUTING_MODES[i]))});
    }
    return choices;
}

}  // namespace

std::unique_ptr<SettingsTab> make_cue_monitor_tab() {
    static const std::vector<Row> rows = {
        choice("Cue preview routing:", keys::cue::routing, routing_choices(),
               std::string(ROUTING_MODES[0]))
            .refreshed(Refresh::when_found),
        note("Cue previews can be sent to the monitor bus only, to master and monitor, or to the "
             "master bus only. This is also controlled live with Shift+C."),
    };
    return std::make_unique<FormTab>(SettingsTabId::cue_monitor, rows);
}

}  // namespace quorvel
