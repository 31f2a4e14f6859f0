/*
 * Edits the recording settings through a table of rows. The constructor builds the form from the
 * table and loads the configuration into it; store() walks the same table and writes back the
 * values that differ. OK and Cancel only close the dialog with their result, so changes reach a
 * configuration only through a call to store().
 */
#include "recording_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "core/config.h"

namespace quorvel {

namespace {

// Built on the first call and shared from then on, so the form and store() work from the same keys
// and fallbacks. A row added here is shown and stored without further code.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        choice("Format:", keys::recording::format,
               {{"FLAC (smaller, lossless)", "flac"}, {"WAV", "wav"}}, "flac"),
        check(keys::recording::start_with_program,
              "Start recording with the first sound of the program", false),
        check(keys::recording::log_carts, "Write sound effects into the show log", true),
        note("File, Recording Folder chooses where recordings are saved."),
    };
    return table;
}

}  // namespace

RecordingSettingsDialog::RecordingSettingsDialog(const Config& config, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Recording Settings"));
    auto* form = new QFormLayout;
    _rows.add_all(*form, *this, rows());
    _rows.load(config, LoadMode::build);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Returns whether anything was written, so false means the configuration is unchanged.
bool RecordingSettingsDialog::store(Config& config) const {
    bool changed = false;
    for (const Row& row : rows()) {
        // Rows without a key, such as plain text, have no setting behind them.
        if (row.key.empty()) continue;
        Json shown = _rows.value(row.section, row.key);
        // A null means there is no value to store. Values equal to the configured one, read with
        // the row's own fallback, are not rewritten.
        if (shown.is_null() || shown == config.get(row.section, row.key, row.fallback)) continue;
        config.set(row.section, row.key, std::move(shown));
        changed = true;
    }
    return changed;
}

}  // namespace quorvel
