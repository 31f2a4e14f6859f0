#pragma once
#include <QDialog>
#include <optional>
#include <string>

#include "core/cart_banks.h"
#include "core/config.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QKeyEvent;

namespace quorvel {

class Announcer;

// Picks the slot for a sound effect being added: a slot key picks at once, or browse the rows
// and press Select. Below the rows, how the cart plays (its mode, level and loop). The caller
// reads `chosen` and `options` after an accepted close. UI thread only.
class SlotSelectDialog : public QDialog {
    Q_OBJECT
  public:
    SlotSelectDialog(const Json& slot_map, Announcer& announcer, QWidget* parent = nullptr);

    std::optional<std::string> chosen;  // the chosen slot label
    CartOptions options;                // as the controls showed them when it closed

    QListWidget* slot_list() const { return _slot_list; }
    QComboBox* mode_box() const { return _mode; }
    QDoubleSpinBox* level_box() const { return _level; }
    QCheckBox* loop_box() const { return _loop; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void _select_current_row();
    void _take_options();
    // Chooses the slot of a slot key and accepts; false for any other key.
    bool _take_slot_key(const QKeyEvent& event);

    QListWidget* _slot_list = nullptr;  // owned by the dialog
    QComboBox* _mode = nullptr;
    QDoubleSpinBox* _level = nullptr;
    QCheckBox* _loop = nullptr;
};

}  // namespace quorvel
