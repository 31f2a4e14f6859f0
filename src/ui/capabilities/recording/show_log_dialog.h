#pragma once
#include "ui/dialogs/log_view_dialog.h"

namespace quorvel {

class ShowLog;

// The end of today's show log. UI thread only.
class ShowLogDialog : public LogViewDialog {
    Q_OBJECT
  public:
    explicit ShowLogDialog(const ShowLog& log, QWidget* parent = nullptr);
};

}  // namespace quorvel
