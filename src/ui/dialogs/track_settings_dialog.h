#pragma once
// Track Settings: one track's fade-in, fade-out and intro/outro markers, written through the
// library on Save. UI thread only.
#include <QDialog>

#include "core/media_library.h"

class QDoubleSpinBox;
class QLineEdit;

namespace quorvel {

class Announcer;

class TrackSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    TrackSettingsDialog(const TrackEntry& entry, MediaLibrary& library, Announcer& announcer,
                        QWidget* parent = nullptr);

    QDoubleSpinBox* fade_in_box() const { return _fade_in; }
    QDoubleSpinBox* fade_out_box() const { return _fade_out; }
    QLineEdit* intro_field() const { return _intro; }
    QLineEdit* outro_field() const { return _outro; }

  private:
    void _save();

    TrackEntry _entry;
    MediaLibrary& _library;
    Announcer& _announcer;
    QDoubleSpinBox* _fade_in = nullptr;
    QDoubleSpinBox* _fade_out = nullptr;
    QLineEdit* _intro = nullptr;
    QLineEdit* _outro = nullptr;
};

}  // namespace quorvel
