#pragma once
// Name This Bank: one line for the name of the bank in use ("Drops"); empty for none.
// The caller reads `name` after an accepted close. UI thread only.
#include <QDialog>
#include <QString>

class QLineEdit;

namespace quorvel {

class BankNameDialog : public QDialog {
    Q_OBJECT
  public:
    BankNameDialog(int bank, const QString& name, QWidget* parent = nullptr);
    QString name;
    QLineEdit* name_box() const { return _box; }

  private:
    QLineEdit* _box;
};

}  // namespace quorvel
