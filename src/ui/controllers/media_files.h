#pragma once
// What the add-media file dialogs offer, and the folder they start in.
#include <QString>

namespace quorvel {

class Config;

inline const QString AUDIO_FILE_FILTER = QStringLiteral(
    "Audio files (*.wav *.mp3 *.ogg *.flac *.aiff *.aif *.aac *.m4a);;All files (*.*)");

// `ui`/`last_media_dir`, or the home folder when it is absent or empty.
QString media_start_folder(const Config& config);
// Stores the folder of `first_file` as `ui`/`last_media_dir` and saves the settings.
void remember_media_folder(Config& config, const QString& first_file);

}  // namespace quorvel
