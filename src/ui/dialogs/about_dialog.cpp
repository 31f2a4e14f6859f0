/*
 * Puts the program's name, version and credits into one plain text and shows it in a dialog with a
 * single Close button.
 */
#include "about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "core/app_info.h"
#include "ui/sentence.h"

namespace quorvel {

// Each list entry is one line, and an empty entry becomes a blank line when joined. The two empty
// entries at the end leave the text ending in two line breaks.
QString about_text() {
    const QStringList lines = {
        qs(APP_DISPLAY_NAME) + u' ' + qs(APP_VERSION),
        {},
        qs(APP_CREDIT_RIGHTS),
        {},
        QStringLiteral("Accessible Live DJ and Audio Performance Software"),
        {},
        QStringLiteral("Original Creator: ") + qs(APP_CREDIT_CREATOR),
        QStringLiteral("Original Technology: ") + qs(APP_CREDIT_TECHNOLOGY),
        {},
        QStringLiteral("Continuation, modernization and improvements: ") + qs(APP_CREDIT_DEVELOPER),
        {},
        QStringLiteral("Current implementation: ") + qs(APP_CREDIT_IMPLEMENTATION),
        {},
        {},
    };
    return lines.join(u'\n');
}

AboutDialog::AboutDialog(Announcer& /*announcer*/, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About ") + qs(APP_DISPLAY_NAME));
    resize(520, 380);

    auto* text = new QLabel(about_text(), this);
    text->setObjectName(QStringLiteral("about_text"));
    // Without this the label would guess the format, and a credit containing markup-like
    // characters could be shown as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* buttons = new QDialogButtonBox(this);
    // The reject role makes the button emit rejected, so Close ends the dialog through reject, the
    // same way Escape does.
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text, 1);
    layout->addWidget(buttons);

    // The dialog itself takes the focus, so the reader starts with its title and text.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvel
