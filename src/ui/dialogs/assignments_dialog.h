#pragma once
#include <QDialog>
#include <QMessageBox>
#include <functional>

#include "core/config.h"

class QListWidget;

namespace quorvel {

class Announcer;

// Lists all 36 slots and clears assignments from the slot map it was given. It never touches
// the settings or any file: the caller reads `slot_map` back after the dialog has closed, however
// it closed. UI thread only.
class AssignmentsDialog : public QDialog {
    Q_OBJECT
  public:
    AssignmentsDialog(Json map, Announcer& announcer, QWidget* parent = nullptr);

    // Changed in place; the caller reads it after close. Not called `slots`: Qt's keyword
    // macro of that name would swallow it.
    Json slot_map;

    // The Yes/No question before a slot is cleared: QMessageBox::question (Yes|No, default No)
    // unless replaced.
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title,
                                              const QString& text)>
        ask;

    QListWidget* slot_list() const { return _slot_list; }

    // Clears the slot of the current row after a Yes, saying why when there is nothing to clear.
    void clear_selected();

  private:
    Announcer& _announcer;
    QListWidget* _slot_list = nullptr;  // owned by the dialog
};

}  // namespace quorvel
