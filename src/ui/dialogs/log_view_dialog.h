#pragma once
// A log to read: its last lines, oldest first, with a button that reads it again. It only reads:
// nothing is announced and nothing is written. UI thread only.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace quorvel {

class LogViewDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int SHOWN_LINES = 500;
    // The last lines of the log, at most SHOWN_LINES, oldest first.
    using ReadLines = std::function<std::vector<std::string>()>;

    // `view_name` is the text view's accessible name; `empty_text` stands in for a log without
    // lines.
    LogViewDialog(const QString& title, const QString& view_name, const QString& empty_text,
                  ReadLines read, QWidget* parent = nullptr);

    // Reads the log into the view (the "Refresh" button).
    void refresh();

  private:
    QString _empty_text;
    ReadLines _read;
    QPlainTextEdit* _view = nullptr;
};

}  // namespace quorvel
