#pragma once
// The Help menu, the shortcut reference and the activity log viewer: the commands that only show
// something, and the user's own update check. UI thread only.

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Updater;
struct DialogSeam;

struct HelpServices {
    QWidget& window;  // parent of every dialog
    Announcer& announcer;
    ActivityLog& log;
    DialogSeam& seam;
    Updater& updater;
};

// Binds `user_manual`, `about`, `shortcuts_reference`, `activity_log` and `check_updates`. Each
// dialog is made for one showing, run modally through the seam and discarded.
void bind_help_commands(CommandRegistry& commands, const HelpServices& services);

}  // namespace quorvel
