#include "activity_log_dialog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "core/activity_log.h"
#include "ui/dialogs/text_view.h"

namespace quorvel {

ActivityLogDialog::ActivityLogDialog(ActivityLog& log, Announcer& /*announcer*/, QWidget* parent)
    : QDialog(parent), _log(log) {
    setWindowTitle(QStringLiteral("Activity Log"));
    resize(640, 480);

    _view = make_text_view(QStringLiteral("Activity log"), {}, TextFont::proportional, this);

    auto* refresh_button = new QPushButton(QStringLiteral("Refresh"), this);
    refresh_button->setObjectName(QStringLiteral("refresh_button"));
    refresh_button->setAutoDefault(false);
    connect(refresh_button, &QPushButton::clicked, this, &ActivityLogDialog::refresh);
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

void ActivityLogDialog::refresh() {
    const std::vector<std::string> lines = _log.tail(SHOWN_LINES);
    if (lines.empty()) {
        _view->setPlainText(QStringLiteral("No log entries yet."));
        return;
    }
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) text << QString::fromStdString(line);
    _view->setPlainText(text.join(u'\n'));
}

}  // namespace quorvel
