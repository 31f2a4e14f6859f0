// Tab "Automation": the mode the program starts in and how far ahead the queue is filled.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

// The rows are static: built at the first call and used again by later ones.
std::unique_ptr<SettingsTab> make_automation_tab() {
    namespace a = keys::automation;
    // The stored mode texts must equal those of automation_mode_text, which
    // StationAutomation::start() compares them with; an unmatched one leaves the mode unchanged.
    // The fill reaches to the later of the hour's end and now plus these minutes: at 10:50, 0
    // fills to 11:00 and 20 to 11:10.
    static const std::vector<Row> rows = {
        choice("Mode at start:", a::start_mode,
               {{"Manual", "manual"}, {"Live assist", "live assist"}, {"Automatic", "automatic"}})
            .named("Mode at start")
            .written_when_changed(),
        whole("Fill the queue ahead (minutes, at least to the end of the hour):", a::fill_minutes,
              0, 1440)
            .named("Fill ahead")
            .written_when_changed(),
        note("Ctrl+F3 cycles the mode: manual adds nothing; live assist keeps the queue filled "
             "from the hour clocks and stops at their stop points; automatic keeps it filled, "
             "segues and passes the stops.  Ctrl+Shift+F3 builds the categories, clocks and "
             "rules.  Requests in the next queue play as the next song, after a jingle or post "
             "that is due."),
    };
    return std::make_unique<FormTab>(SettingsTabId::automation, rows);
}

}  // namespace quorvel
