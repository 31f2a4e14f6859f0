/*
 * Lets the user pick a cart slot in one of two ways that end alike: a slot key pressed in the list
 * or reaching the dialog, or the current row taken with Select. Both routes store the slot label,
 * copy the cart controls into the options and only then accept, so a caller that learns of the
 * accepted close finds both filled in. Cancel goes straight to reject and leaves the chosen slot
 * empty.
 */
#include "slot_select_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/hotkeys.h"
#include "slot_rows.h"

namespace quorvel {

SlotSelectDialog::SlotSelectDialog(const Json& slot_map, Announcer& /*announcer*/, QWidget* parent)
    : QDialog(parent) {
    // The announcer is taken for symmetry with the other dialogs; the caller speaks the outcome.
    setWindowTitle(QStringLiteral("Select a Sound Effect Slot"));
    resize(520, 480);  // room for a good part of the 36 rows, as in the assignments dialog

    auto* instructions = new QLabel(
        QStringLiteral("Choose a slot for this sound effect. Press a slot key directly, or use "
                       "Arrow keys to browse the list and press Enter to select."),
        this);
    instructions->setObjectName(QStringLiteral("instructions"));
    instructions->setWordWrap(true);

    _slot_list = new QListWidget(this);
    _slot_list->setObjectName(QStringLiteral("slot_list"));
    _slot_list->setAccessibleName(QStringLiteral("Sound effect slots"));
    _slot_list->setWordWrap(true);  // a long file name wraps instead of hiding its end
    fill_slot_rows(*_slot_list, slot_map);
    // Starts on the first slot, so Enter or Select has a row to act on without any browsing.
    _slot_list->setCurrentRow(0);
    // The list's type-ahead search would otherwise swallow the slot keys.
    _slot_list->installEventFilter(this);

    // How the cart plays: the same for every sound until the user changes it.
    auto* form = new QFormLayout();
    _mode = new QComboBox(this);
    _mode->setObjectName(QStringLiteral("cart_mode"));
    _mode->setAccessibleName(QStringLiteral("Play mode"));
    // The first mode added becomes the current one, so an untouched box gives overlap. Each entry
    // carries its mode as a number, which _take_options reads back; the wording and order can
    // change without touching that code. The words must not be empty, since the first letter is
    // replaced in place.
    for (CartMode mode : {CartMode::overlap, CartMode::restart, CartMode::toggle}) {
        QString words = QString::fromStdString(cart_mode_words(mode));
        words[0] = words[0].toUpper();
        _mode->addItem(words, static_cast<int>(mode));
    }
    form->addRow(QStringLiteral("Play mode:"), _mode);
    _level = new QDoubleSpinBox(this);
    _level->setObjectName(QStringLiteral("cart_level"));
    _level->setAccessibleName(QStringLiteral("Level"));
    // A new spin box stands at 0, which lies inside this range, so an untouched level is 0.0 dB.
    _level->setRange(-60.0, 12.0);
    _level->setSingleStep(1.0);
    _level->setDecimals(1);
    _level->setSuffix(QStringLiteral(" dB"));
    form->addRow(QStringLiteral("Level:"), _level);
    _loop = new QCheckBox(QStringLiteral("Loop until stopped"), this);
    _loop->setObjectName(QStringLiteral("cart_loop"));
    form->addRow(_loop);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    auto* select = buttons->addButton(QStringLiteral("Select"), QDialogButtonBox::AcceptRole);
    select->setObjectName(QStringLiteral("select_button"));
    select->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SlotSelectDialog::_select_current_row);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instructions);
    layout->addWidget(_slot_list, 1);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Tab goes from the rows to Select, as it always did; the cart's options come after.
    setTabOrder(_slot_list, select);
    setTabOrder(select, cancel);
    setTabOrder(cancel, _mode);
    setTabOrder(_mode, _level);
    setTabOrder(_level, _loop);
    _slot_list->setFocus();
}

void SlotSelectDialog::_select_current_row() {
    int row = _slot_list->currentRow();
    // Without a current row currentRow() is -1; the dialog then stays open with nothing chosen.
    // Otherwise row n is SLOT_KEYS[n], the order in which fill_slot_rows made the rows.
    if (row < 0 || row >= static_cast<int>(SLOT_KEYS.size())) return;
    chosen = std::string(SLOT_KEYS[static_cast<std::size_t>(row)]);
    _take_options();
    accept();
}

void SlotSelectDialog::_take_options() {
    options.mode = static_cast<CartMode>(_mode->currentData().toInt());
    options.level_db = _level->value();
    options.loop = _loop->isChecked();
}

// Acts before the row selection is looked at: the pressed key decides, even when another row is
// current.
bool SlotSelectDialog::_take_slot_key(const QKeyEvent& event) {
    auto label = slot_label_for_qt_key(event.key());
    if (!label) return false;
    chosen = *label;
    _take_options();
    accept();
    return true;
}

// Returning true keeps a slot key from the list. Arrows, Enter and other keys pass on to it as
// usual.
bool SlotSelectDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _slot_list && event->type() == QEvent::KeyPress &&
        _take_slot_key(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Receives keys the focused control did not accept, so a slot key can also work when the focus is
// outside the list.
void SlotSelectDialog::keyPressEvent(QKeyEvent* event) {
    if (_take_slot_key(*event)) return;
    QDialog::keyPressEvent(event);
}

}  // namespace quorvel
