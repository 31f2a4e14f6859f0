/*
 * Reads and stores the start folder of the media dialogs, with the home folder standing in for an
 * empty setting and a file's absolute parent folder being remembered.
 */
#include "media_files.h"

#include <QDir>
#include <QFileInfo>

#include "core/config.h"

namespace quorvel {

QString media_start_folder(const Config& config) {
    const std::string stored = config.read(keys::ui::last_media_dir);
    if (stored.empty()) return QDir::homePath();
    return QString::fromStdString(stored);
}

void remember_media_folder(Config& config, const QString& first_file) {
    config.set(keys::ui::last_media_dir, QFileInfo(first_file).absolutePath().toStdString());
    config.save();
}

}  // namespace quorvel
