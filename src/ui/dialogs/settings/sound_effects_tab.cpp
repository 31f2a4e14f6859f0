// Tab "Sound Effects": the effects volume and how many effects play at once.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_sound_effects_tab() {
    static const std::vector<Row> rows = {
        whole("Sound effects volume:", keys::sfx::volume, 0, 100).suffixed(" %"),
        whole("Maximum simultaneous sound effects (voices):", keys::sfx::voice_limit, 1, 64),
    };
    return std::make_unique<FormTab>(SettingsTabId::sound_effects, rows);
}

}  // namespace quorvel
