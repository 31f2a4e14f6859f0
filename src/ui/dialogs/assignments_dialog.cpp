/*
 * Shows the slots as list rows and removes assignments from the dialog's own copy of the map. The
 * constructor fills the list from slot_map; clear_selected, reached from the button and the Delete
 * key, then changes the map and the affected row together. Rows and SLOT_KEYS share one order,
 * which is how a selected row is traced back to its slot.
 */
#include "assignments_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/hotkeys.h"
#include "slot_rows.h"
#include "ui/announcer.h"

namespace quorvel {

AssignmentsDialog::AssignmentsDialog(Json map, Announcer& announcer, QWidget* parent)
    : QDialog(parent), slot_map(std::move(map)), _announcer(announcer) {
    // Set before anything can call it, and open to replacement once the constructor is done. No is
    // the default, so a stray Enter keeps the assignment.
    ask = [](QWidget* owner, const QString& title, const QString& text) {
        return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No);
    };

    setWindowTitle(QStringLiteral("Sound Effect Assignments"));
    resize(520, 480);

    auto* instructions = new QLabel(
        QStringLiteral("All 36 slots are listed below. Select an assigned slot and press Delete, "
                       "or use the Clear button, to remove its assignment."),
        this);
    instructions->setObjectName(QStringLiteral("instructions"));
    instructions->setWordWrap(true);

    _slot_list = new QListWidget(this);
    _slot_list->setObjectName(QStringLiteral("slot_list"));
    _slot_list->setAccessibleName(QStringLiteral("Sound effect assignments"));
    _slot_list->setWordWrap(true);  // a long file name wraps instead of hiding its end
    fill_slot_rows(*_slot_list, slot_map);
    // Starts on the first slot, so Delete has a row to act on at once.
    _slot_list->setCurrentRow(0);

    auto* clear = new QPushButton(QStringLiteral("Clear Selected Slot"), this);
    clear->setObjectName(QStringLiteral("clear_button"));
    connect(clear, &QPushButton::clicked, this, &AssignmentsDialog::clear_selected);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Enter on the list closes rather than starting a clear; a focused Clear button still
    // takes Enter for itself.
    close->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instructions);
    layout->addWidget(_slot_list, 1);
    layout->addLayout(buttons);

    // Delete clears from wherever the focus is in the dialog, not only from the list.
    new QShortcut(QKeySequence(Qt::Key_Delete), this, this, &AssignmentsDialog::clear_selected);

    _slot_list->setFocus();
}

void AssignmentsDialog::clear_selected() {
    int row = _slot_list->currentRow();
    // currentRow is -1 when nothing is selected. The upper bound guards the index into SLOT_KEYS
    // below.
    if (row < 0 || row >= static_cast<int>(SLOT_KEYS.size())) {
        _announcer.announce(QStringLiteral("No slot selected."));
        return;
    }
    std::string_view label = SLOT_KEYS[static_cast<std::size_t>(row)];
    QString display = QString::fromStdString(key_display(label));
    // An empty path means there is nothing to remove, so the user hears that instead of a
    // pointless question.
    if (slot_path(slot_map, label).empty()) {
        _announcer.announce(QStringLiteral("%1 is already empty.").arg(display));
        return;
    }
    QMessageBox::StandardButton answer =
        ask(this, QStringLiteral("Clear Slot"),
            QStringLiteral("Remove the sound effect from %1? The file on disk will not be deleted.")
                .arg(display));
    if (answer != QMessageBox::Yes) return;
    // The key is erased rather than set to an empty text, so the map the caller reads back has no
    // entry for this slot.
    slot_map.erase(std::string(label));
    // Only this row's text is rewritten; refilling the list would lose the selection and the
    // reader's place in it.
    set_slot_row_text(*_slot_list->item(row), empty_slot_row_text(label));
    _announcer.announce(QStringLiteral("%1 cleared.").arg(display));
}

}  // namespace quorvel
