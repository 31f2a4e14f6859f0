/*
 * Shows the tail of the current day's log file in a read-only text view. The constructor builds
 * the view and both buttons, then calls refresh() for the first text; after that only another
 * refresh() changes it. The log is held by reference and must outlive the dialog.
 */
#include "show_log_dialog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/activity_log.h"
#include "core/show_log.h"
#include "ui/dialogs/text_view.h"

namespace quorvel {

ShowLogDialog::ShowLogDialog(const ShowLog& log, QWidget* parent) : QDialog(parent), _log(log) {
    setWindowTitle(QStringLiteral("Show Log"));
    resize(640, 480);

    _view = make_text_view(QStringLiteral("Show log"), {}, TextFont::proportional, this);

    auto* refresh_button = new QPushButton(QStringLiteral("Refresh"), this);
    refresh_button->setObjectName(QStringLiteral("refresh_button"));
    refresh_button->setAutoDefault(false);
    connect(refresh_button, &QPushButton::clicked, this, &ShowLogDialog::refresh);
    auto* close_button = new QPushButton(QStringLiteral("Close"), this);
    close_button->setObjectName(QStringLiteral("close_button"));
    close_button->setAutoDefault(false);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_view, 1);
    layout->addLayout(buttons);

    refresh();
}

void ShowLogDialog::refresh() {
    // The time is taken at each refresh, not once at construction. A file that cannot be opened
    // leaves the buffer empty and ends at the message below.
    std::ifstream in(_log.day_path(std::time(nullptr)), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Empty lines at the end are dropped, so they neither show nor use up the line limit.
    std::vector<std::string> lines = split_lines(sanitize_utf8(bytes.str()));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) {
        _view->setPlainText(QStringLiteral("Nothing has played today."));
        return;
    }
    // Comparing before subtracting keeps the unsigned difference from wrapping: 620 lines start at
    // index 120, 500 or fewer at 0.
    const std::size_t first = lines.size() > SHOWN_LINES ? lines.size() - SHOWN_LINES : 0;
    QStringList text;
    for (std::size_t i = first; i < lines.size(); ++i) text << QString::fromStdString(lines[i]);
    _view->setPlainText(text.join(u'\n'));
}

}  // namespace quorvel
