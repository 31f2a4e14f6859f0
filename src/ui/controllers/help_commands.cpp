/*
 * Binds commands that build a dialog on the stack, run it through the seam and destroy it when the
 * handler returns.
 */
#include "help_commands.h"

#include "ui/commands/command_registry.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/activity_log_dialog.h"
#include "ui/dialogs/shortcuts_dialog.h"
#include "ui/dialogs/user_manual_dialog.h"
#include "ui/ui_seams.h"

namespace quorvel {

void HelpCommands::bind(CommandRegistry& commands) const {
    // The handlers hold this copy, so the struct itself may go away after binding. Its members are
    // references: what they refer to must outlive the handlers.
    const HelpCommands s = *this;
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
}

}  // namespace quorvel
