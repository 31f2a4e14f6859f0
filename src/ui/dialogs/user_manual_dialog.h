#pragma once
#include <QDialog>

namespace quorvel {

class Announcer;

// The whole user manual in one scrollable text under its heading. The text has the focus when
// the dialog opens, so reading starts at once. Read-only, quiet; Close and Escape end it.
// UI thread only.
class UserManualDialog : public QDialog {
    Q_OBJECT
  public:
    UserManualDialog(Announcer& announcer, QWidget* parent = nullptr);
};

}  // namespace quorvel
