/*
 * Shows the last SHOWN_LINES lines of the activity log through a callback that refers to the log,
 * which must outlive the dialog.
 */
#include "activity_log_dialog.h"

#include "core/activity_log.h"

namespace quorvel {

ActivityLogDialog::ActivityLogDialog(ActivityLog& log, Announcer& /*announcer*/, QWidget* parent)
    : LogViewDialog(
          QStringLiteral("Activity Log"), QStringLiteral("Activity log"),
          QStringLiteral("No log entries yet."), [&log] { return log.tail(SHOWN_LINES); }, parent) {
}

}  // namespace quorvel
