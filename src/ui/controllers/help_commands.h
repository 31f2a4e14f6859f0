#pragma once
// The Help menu, the shortcut reference and the activity log viewer: the commands that only show
// something. UI thread only.

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
struct DialogSeam;

struct HelpCommands {
    QWidget& window;  // parent of every dialog
    Announcer& announcer;
    ActivityLog& log;
    DialogSeam& seam;

    // Binds `user_manual`, `about`, `shortcuts_reference` and `activity_log`. Each dialog is made
    // for one showing, run modally through the seam and discarded.
    void bind(CommandRegistry& commands) const;
};

}  // namespace quorvel
