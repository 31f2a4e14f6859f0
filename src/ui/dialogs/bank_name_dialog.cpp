/*
 * Builds a one-line prompt for a bank's name and copies the typed text into the public name field
 * only on OK.
 */
#include "ui/dialogs/bank_name_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/sentence.h"

namespace quorvel {

BankNameDialog::BankNameDialog(int bank, const QString& current, QWidget* parent)
    : QDialog(parent), name(current) {
    setWindowTitle(fill("Name Bank {0}", {QString::number(bank)}));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Name of the bank:"), this);
    layout->addWidget(prompt);
    _box = new QLineEdit(current, this);
    _box->setObjectName(QStringLiteral("bank_name"));
    _box->setAccessibleName(QStringLiteral("Name of the bank"));
    // A current name longer than 60 characters is cut to fit here, after the box was filled.
    _box->setMaxLength(60);
    prompt->setBuddy(_box);
    layout->addWidget(_box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Cancel skips this copy, so name then still holds the text the dialog was opened with.
        name = _box->text();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // With the old name selected, the first key typed replaces it.
    _box->selectAll();
    _box->setFocus();
}

}  // namespace quorvel
