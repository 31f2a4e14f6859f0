/*
 * Fills the Help entries of the command table with handlers that build their dialog on the stack,
 * so it lives exactly as long as its run through the seam.
 */
#include "help_commands.h"

#include "ui/command_registry.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/activity_log_dialog.h"
#include "ui/dialogs/shortcuts_dialog.h"
#include "ui/dialogs/user_manual_dialog.h"
#include "ui/ui_seams.h"
#include "ui/update_ui.h"

namespace quorvel {

void bind_help_commands(CommandRegistry& commands, const HelpServices& services) {
    // The copy holds the same references, so the handlers outlive the caller's struct, but the
    // window, log, announcer, seam and updater must outlive the handlers.
    const HelpServices s = services;
    commands.bind(CommandId::user_manual, [s] {
        UserManualDialog dialog(s.announcer, &s.window);
        s.seam.run(dialog);
    });
    commands.bind(CommandId::about, [s] {
        AboutDialog dialog(s.announcer, &s.window);
        s.seam.run(dialog);
    });
    commands.bind(CommandId::shortcuts_reference, [s] {
        ShortcutsDialog dialog(s.announcer, &s.window);
        s.seam.run(dialog);
    });
    commands.bind(CommandId::activity_log, [s] {
        ActivityLogDialog dialog(s.log, s.announcer, &s.window);
        s.seam.run(dialog);
    });
    commands.bind(CommandId::check_updates, [s] { s.updater.check(true); });
}

}  // namespace quorvel
