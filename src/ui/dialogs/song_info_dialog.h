#pragma once
// Song Information: read-only details of one track. UI thread only.
#include <QDialog>
#include <QStringList>

#include "core/media_library.h"

namespace quorvel {

class Announcer;

// The lines the dialog shows, in order.
QStringList song_info_lines(const TrackEntry& entry);

class SongInfoDialog : public QDialog {
    Q_OBJECT
  public:
    // `more` follows the entry's own lines (the measured loudness).
    SongInfoDialog(const TrackEntry& entry, Announcer& announcer, QWidget* parent = nullptr,
                   const QStringList& more = {});
};

}  // namespace quorvel
