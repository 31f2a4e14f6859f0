#pragma once
#include <QDialog>

class QPlainTextEdit;

namespace quorvel {

class ShowLog;

// Today's show log, oldest line first, with a button that reads it again. It only reads.
// UI thread only.
class ShowLogDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int SHOWN_LINES = 500;

    explicit ShowLogDialog(const ShowLog& log, QWidget* parent = nullptr);

    // Reads the last lines of today's log into the view (the "Refresh" button).
    void refresh();

  private:
    const ShowLog& _log;
    QPlainTextEdit* _view = nullptr;
};

}  // namespace quorvel
