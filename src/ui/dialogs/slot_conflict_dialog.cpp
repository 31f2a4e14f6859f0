#include "slot_conflict_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/hotkeys.h"

namespace quorvel {

SlotConflictDialog::SlotConflictDialog(std::string_view label, const QString& current_name,
                                       Announcer& /*announcer*/, QWidget* parent)
    : QDialog(parent) {
    // The caller announces what follows from the answer; the dialog itself stays quiet.
    setWindowTitle(QStringLiteral("Slot Already Assigned"));

    auto* message = new QLabel(
        QStringLiteral(
            "%1 is already assigned to %2. You can replace it, choose another slot, or cancel.")
            .arg(QString::fromStdString(key_display(label)), current_name),
        this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);

    auto make_button = [this](const char* text, const char* name, SlotConflictChoice answer) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::fromUtf8(name));
        connect(button, &QPushButton::clicked, this, [this, answer] {
            choice = answer;
            accept();
        });
        return button;
    };
    auto* replace = make_button("Replace", "replace_button", SlotConflictChoice::replace);
    auto* another =
        make_button("Choose Another Slot", "another_button", SlotConflictChoice::another);
    auto* cancel = make_button("Cancel", "cancel_button", SlotConflictChoice::cancel);

    // Enter must never overwrite an assignment: only "Choose Another Slot" takes it, even when
    // another button has the focus.
    replace->setAutoDefault(false);
    replace->setDefault(false);
    cancel->setAutoDefault(false);
    another->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(replace);
    buttons->addWidget(another);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(buttons);

    // Wide enough for the message to read in a few lines and the buttons to stand apart; the
    // height then follows the wrapped message.
    const int width = std::max(sizeHint().width(), fontMetrics().averageCharWidth() * 60);
    resize(width, layout->totalHeightForWidth(width));

    another->setFocus();
}

}  // namespace quorvel
