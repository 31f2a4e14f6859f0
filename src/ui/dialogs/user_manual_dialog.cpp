/*
 * Lays out a heading, the manual in a text view and a Close button, then gives the text the focus.
 */
#include "user_manual_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/dialogs/text_view.h"
#include "ui/dialogs/user_manual_text.h"

namespace quorvel {

UserManualDialog::UserManualDialog(Announcer& /*announcer*/, QWidget* parent) : QDialog(parent) {
    const QString title = QStringLiteral("Quorvel User Manual");
    setWindowTitle(title);
    resize(800, 700);

    auto* heading = new QLabel(title, this);
    heading->setAccessibleName(title);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));

    QPlainTextEdit* text = make_text_view(QStringLiteral("User Manual content"), user_manual_text(),
                                          TextFont::proportional, this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box emits rejected() and not accepted(); connected to
    // accepted() instead, the button would do nothing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    // Stretch 1 against 0 for the others gives the text the extra height when the dialog grows.
    layout->addWidget(text, 1);
    layout->addWidget(buttons);

    text->setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvel
