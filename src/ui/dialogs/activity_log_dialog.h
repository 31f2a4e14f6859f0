#pragma once
#include "ui/dialogs/log_view_dialog.h"

namespace quorvel {

class ActivityLog;
class Announcer;

// The end of the activity log. UI thread only.
class ActivityLogDialog : public LogViewDialog {
    Q_OBJECT
  public:
    ActivityLogDialog(ActivityLog& log, Announcer& announcer, QWidget* parent = nullptr);
};

}  // namespace quorvel
