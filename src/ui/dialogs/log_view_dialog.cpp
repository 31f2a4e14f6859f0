/*
 * Shows a snapshot of a log in a text view and replaces it on request. The constructor builds the
 * widgets and fills the view at once; the Refresh button later runs the same refresh(), which
 * calls the reader it was given and swaps the whole text. No lines are kept between reads, so the
 * view shows what the last call returned.
 */
#include "log_view_dialog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <utility>

#include "ui/dialogs/text_view.h"

namespace quorvel {

LogViewDialog::LogViewDialog(const QString& title, const QString& view_name,
                             const QString& empty_text, ReadLines read, QWidget* parent)
    : QDialog(parent), _empty_text(empty_text), _read(std::move(read)) {
    setWindowTitle(title);
    resize(640, 480);

    _view = make_text_view(view_name, {}, TextFont::proportional, this);

    auto* refresh_button = new QPushButton(QStringLiteral("Refresh"), this);
    refresh_button->setObjectName(QStringLiteral("refresh_button"));
    refresh_button->setAutoDefault(false);
    connect(refresh_button, &QPushButton::clicked, this, &LogViewDialog::refresh);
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

    // Has to come after _view is created, since refresh() writes to it. It also calls the reader
    // straight away, so the caller must pass a callable one.
    refresh();
}

void LogViewDialog::refresh() {
    const std::vector<std::string> lines = _read();
    if (lines.empty()) {
        _view->setPlainText(_empty_text);
        return;
    }
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) text << QString::fromStdString(line);
    // The separator goes between lines only: "a" and "b" become "a\nb", with no blank last line.
    _view->setPlainText(text.join(u'\n'));
}

}  // namespace quorvel
