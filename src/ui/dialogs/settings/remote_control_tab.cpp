// Tab "Remote Control": the desktop's media keys and OSC from other programs.
#include "core/setting_keys.h"
#include "ui/controllers/osc_listener.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

// Builds the page from a table of rows that FormTab turns into controls and carries to and from
// the settings. Every control here is written_when_changed(), so opening the dialog and pressing
// Apply adds none of these settings to the file. The address box stores the value behind each
// entry, not its text: the listener's default or the wildcard address.
std::unique_ptr<SettingsTab> make_remote_control_tab() {
    namespace c = keys::control;
    // The port starts at 1 because binding port 0 lets the system pick one. The table is static as
    // the tab's controls point into it.
    static const std::vector<Row> rows = {
        check(c::media_keys, "Media keys and the desktop's player controls", false)
            .written_when_changed(),
        heading("OSC"),
        check(c::osc, "Take commands over OSC", false).written_when_changed(),
        whole("OSC port:", c::osc_port, 1, 65535, OscListener::DEFAULT_PORT)
            .named("OSC port")
            .written_when_changed(),
        choice<std::string>("Take OSC from:", c::osc_address,
                            {{"This computer only", OscListener::DEFAULT_ADDRESS},
                             {"Every network this computer is on", "0.0.0.0"}},
                            OscListener::DEFAULT_ADDRESS)
            .named("Take OSC from")
            .written_when_changed(),
        note("OSC takes /quorvel/command with a command's name, /quorvel/key with a slot key, "
             "and /quorvel/status, which is answered with the playing track, its time left and "
             "the sounding slots.  From every network, anyone on a network this computer is on "
             "can fire sounds and stop the music: choose it only on a network you trust."),
    };
    return std::make_unique<FormTab>(SettingsTabId::remote_control, rows);
}

}  // namespace quorvel
