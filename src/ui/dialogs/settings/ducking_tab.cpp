// Tab "Ducking": the music giving way to sound effects and the microphone.
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_ducking_tab() {
    namespace m = keys::music;
    static const std::vector<Row> rows = {
        check(m::duck_enabled,
              "Lower the music level while sound effects or the microphone play (ducking)"),
        // Not up to 100: the music never drops to silence.
        percent("Ducking amount (how far music is lowered):", m::duck_amount, 0, 90)
            .named("Ducking amount"),
        decimal("Ducking recovery time (seconds):", m::duck_release, 0.1, 5.0)
            .stepped(0.1)
            .named("Ducking recovery time"),
        note("Ducking automatically lowers the music while sound effects or the microphone are "
             "sounding, then smoothly returns the music to its normal level.  This is commonly "
             "used for voice and announcements over background music."),
    };
    return std::make_unique<FormTab>(SettingsTabId::ducking, rows);
}

}  // namespace quorvel
