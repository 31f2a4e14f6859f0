/*
 * Fills a form from a copy of one track entry and, on Save, writes the four values back to the
 * library and announces it. The constructor builds the widgets and connects the buttons; from then
 * on the widgets hold the edits, and nothing reaches the library until _save() runs. Because the
 * library can change while the dialog is open, _save() looks the track up again by its path.
 * Cancel closes the dialog without touching the library.
 */
#include "track_settings_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/announcer.h"
#include "ui/dialogs/track_dialogs_text.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

QDoubleSpinBox* fade_box(double value, const QString& name, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0.0, 30.0);
    box->setSingleStep(1.0);
    // Two decimals also limit what is stored: an entry with 1.234 shows 1.23, and Save writes 1.23
    // even if the box was not touched.
    box->setDecimals(2);
    box->setValue(value);  // a hand-edited 45 shows, and is saved, as 30
    box->setObjectName(name);
    return box;
}

// No value gives an empty field. The placeholder is a hint that text() does not return, so a field
// left empty reaches _save() as an empty string.
QLineEdit* marker_field(const std::optional<double>& value, const QString& placeholder,
                        const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setObjectName(name);
    if (value) field->setText(seconds_text(*value));
    return field;
}

}  // namespace

TrackSettingsDialog::TrackSettingsDialog(const TrackEntry& entry, MediaLibrary& library,
                                         Announcer& announcer, QWidget* parent)
    : QDialog(parent), _entry(entry), _library(library), _announcer(announcer) {
    const QString name = QString::fromStdString(entry.name);
    setWindowTitle(fill("Track Settings: {0}", {name}));
    resize(420, 300);
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(
        QStringLiteral("Fade-in and fade-out are applied to this track. Intro and outro markers "
                       "define the loop region (seconds from the start of the track). Leave a "
                       "marker empty to clear it."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    auto* form = new QFormLayout();
    _fade_in = fade_box(entry.fade_in, QStringLiteral("fade_in"), this);
    _fade_out = fade_box(entry.fade_out, QStringLiteral("fade_out"), this);
    _intro = marker_field(entry.intro, QStringLiteral("e.g. 30"), QStringLiteral("intro"), this);
    _outro = marker_field(entry.outro, QStringLiteral("e.g. 180"), QStringLiteral("outro"), this);
    const std::pair<const char*, QWidget*> rows[] = {{"Fade-in (seconds):", _fade_in},
                                                     {"Fade-out (seconds):", _fade_out},
                                                     {"Intro marker (seconds):", _intro},
                                                     {"Outro marker (seconds):", _outro}};
    for (const auto& [label, field] : rows) {
        form->addRow(QString::fromUtf8(label), field);
        // The screen reader name is the label without its colon: "Intro marker (seconds):" becomes
        // "Intro marker (seconds)".
        field->setAccessibleName(QString::fromUtf8(label).chopped(1));
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save_button"));
    // As the default button, Save also answers to Enter pressed in one of the fields.
    save->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel_button"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TrackSettingsDialog::_save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    _fade_in->setFocus();
}

void TrackSettingsDialog::_save() {
    // An index kept from when the dialog opened could point at another track after a removal; the
    // path still identifies the right one.
    const auto index = _library.find(_entry.path);
    if (!index) {
        reject();  // the track left the library meanwhile: nothing to write
        return;
    }
    // The four values go in together, whether or not the user changed them.
    TrackFields fields;
    fields.fade_in = _fade_in->value();
    fields.fade_out = _fade_out->value();
    fields.intro = parse_seconds(_intro->text());
    fields.outro = parse_seconds(_outro->text());
    _library.set_entry_fields(*index, fields);
    _announcer.announce(
        fill("Track settings saved for {0}.", {QString::fromStdString(_entry.name)}));
    accept();
}

}  // namespace quorvel
