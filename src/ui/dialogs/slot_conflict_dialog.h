#pragma once
#include <QDialog>
#include <QString>
#include <optional>
#include <string_view>

namespace quorvel {

class Announcer;

enum class SlotConflictChoice { replace, another, cancel };

// Asks what to do when the chosen slot already holds a sound. Enter straight away chooses
// another slot, never Replace. Every button accepts with its choice; Escape rejects with none.
// UI thread only.
class SlotConflictDialog : public QDialog {
    Q_OBJECT
  public:
    SlotConflictDialog(std::string_view label, const QString& current_name, Announcer& announcer,
                       QWidget* parent = nullptr);

    std::optional<SlotConflictChoice> choice;  // nothing counts as cancel
};

}  // namespace quorvel
