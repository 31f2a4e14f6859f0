// Tab "Accessibility": the interface font size, applied as soon as Apply is pressed.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

// The row table is built on the first call and lives until the program ends, so every tab made
// here starts from the same rows. FormTab does the rest: one setting and one explanatory note need
// no tab class of their own.
std::unique_ptr<SettingsTab> make_accessibility_tab() {
    static const std::vector<Row> rows = {
        whole("Interface font size:", keys::ui::font_size, 9, 28)
            .suffixed(" pt")
            .named("Interface font size")
            .refreshed()
            .sets_font(),
        note("Quorvel is designed for screen readers such as NVDA, JAWS and Windows Narrator.  "
             "All controls use standard accessible widgets, and every important state change is "
             "announced.  Increasing the interface font size helps low-vision users; it is "
             "applied immediately when you press Apply."),
    };
    return std::make_unique<FormTab>(SettingsTabId::accessibility, rows);
}

}  // namespace quorvel
