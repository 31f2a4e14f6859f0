#pragma once
#include <QDialog>
#include <optional>
#include <string>

#include "core/config.h"

class QListWidget;
class QKeyEvent;

namespace quorvel {

class Announcer;

// Picks the slot for a sound effect being added: a slot key picks at once, or browse the rows
// and press Select. The caller reads `chosen` after an accepted close. UI thread only.
class SlotSelectDialog : public QDialog {
    Q_OBJECT
  public:
    SlotSelectDialog(const Json& slot_map, Announcer& announcer, QWidget* parent = nullptr);

    std::optional<std::string> chosen;  // the chosen slot label

    QListWidget* slot_list() const { return _slot_list; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void _select_current_row();
    // Chooses the slot of a slot key and accepts; false for any other key.
    bool _take_slot_key(const QKeyEvent& event);

    QListWidget* _slot_list = nullptr;  // owned by the dialog
};

}  // namespace quorvel
