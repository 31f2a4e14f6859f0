#pragma once
#include <QDialog>
#include <filesystem>

#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

class Config;

// File, Recording Settings: the format, whether the first sound of the program starts a
// recording and whether carts go into the show log, as rows of a form, with the folder the
// recordings go into. OK stores only the settings that changed, so the recording section appears
// in the settings file only then.
// UI thread only.
class RecordingSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    RecordingSettingsDialog(const Config& config, const std::filesystem::path& folder,
                            QWidget* parent = nullptr);

    // Writes the rows whose value differs from what is stored (or its default); true when any did.
    bool store(Config& config) const;

  private:
    FormRows _rows;
};

}  // namespace quorvel
