// Tab "General": performance mode and the update check at start.
#include <string>

#include "core/updater.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

namespace {

// The update website as this build knows it: the host of the manifest address.
std::string update_site() {
    std::string host = updater::MANIFEST_URL;
    if (host.starts_with("https://")) host.erase(0, 8);
    if (const auto slash = host.find('/'); slash != std::string::npos) host.erase(slash);
    return host;
}

}  // namespace

std::unique_ptr<SettingsTab> make_general_tab() {
    static const std::string check_text =
        "Check the update website " + update_site() + " for updates when Quorvel starts";
    static const std::vector<Row> rows = {
        check("Performance mode:", keys::ui::performance_mode, "Performance mode (F8)").refreshed(),
        check(keys::ui::check_updates, check_text),
        note("Performance mode keeps the screen uncluttered for live use. The application menu "
             "bar stays available with ALT at all times. Your session (sound effect slots and "
             "music list) is restored automatically when Quorvel starts. Use File, Backup "
             "Session to save a copy of your settings and library."),
    };
    return std::make_unique<FormTab>(SettingsTabId::general, rows);
}

}  // namespace quorvel
