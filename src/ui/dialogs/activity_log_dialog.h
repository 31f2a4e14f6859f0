#pragma once
#include <QDialog>

class QPlainTextEdit;

namespace quorvel {

class ActivityLog;
class Announcer;

// The end of the activity log, oldest line first, with a button that reads it again. It only
// reads: nothing is announced and nothing is written to the log. UI thread only.
class ActivityLogDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int SHOWN_LINES = 500;

    ActivityLogDialog(ActivityLog& log, Announcer& announcer, QWidget* parent = nullptr);

    // Reads the last lines of the log into the view (the "Refresh" button).
    void refresh();

  private:
    ActivityLog& _log;
    QPlainTextEdit* _view = nullptr;
};

}  // namespace quorvel
