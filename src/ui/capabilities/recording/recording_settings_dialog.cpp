/*
 * Builds the recording settings form from one table of rows and writes back what the user changed.
 * The constructor adds the rows and loads their values from the config; after OK the caller runs
 * store(), which walks the same table. A setting added to the table is thus shown, loaded and
 * stored without further code here.
 */
#include "recording_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/config.h"

namespace quorvel {

namespace {

const std::vector<Row>& rows() {
    // Built at the first call and kept, so the constructor and store() work from the same rows.
    static const std::vector<Row> table = {
        choice("Format:", keys::recording::format,
               {{"FLAC (smaller, lossless)", "flac"}, {"WAV", "wav"}}),
        check(keys::recording::start_with_program,
              "Start recording with the first sound of the program"),
        check(keys::recording::log_carts, "Write sound effects into the show log"),
    };
    return table;
}

}  // namespace

RecordingSettingsDialog::RecordingSettingsDialog(const Config& config,
                                                 const std::filesystem::path& folder,
                                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Recording Settings"));
    auto* form = new QFormLayout;
    // The widgets have to exist before load can fill them.
    _rows.add_all(*form, *this, rows());
    _rows.load(config, LoadMode::build);
    // Where the files go is the first thing asked after a show; the dialog says it.
    auto* where =
        new QLabel(QStringLiteral("Recordings are saved in %1. File, Recording Folder changes it.")
                       .arg(QString::fromStdString(folder.string())),
                   this);
    where->setObjectName(QStringLiteral("recording/where"));
    where->setWordWrap(true);
    where->setTextFormat(Qt::PlainText);
    form->addRow(where);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Does not save the config; the caller does that when this returns true.
bool RecordingSettingsDialog::store(Config& config) const {
    bool changed = false;
    for (const Row& row : rows()) {
        // A row without a key has no setting behind it.
        if (row.key.empty()) continue;
        Json shown = _rows.value(row.section, row.key);
        // The fallback stands in for a setting that was never stored. With a fallback of false and
        // nothing stored, a box left off is equal and skipped, while a ticked one is set to true.
        if (shown.is_null() || shown == config.get(row.section, row.key, row.fallback)) continue;
        config.set(row.section, row.key, std::move(shown));
        changed = true;
    }
    return changed;
}

}  // namespace quorvel
