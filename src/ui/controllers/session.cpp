/*
 * Brings the effects and the music list back, and copies settings, library and logs to and from a
 * folder the user picks. A restore starts the decoding and then waits for either the soundboard's
 * finished signal or a time limit; both lead to the same finishing step, which a flag lets through
 * once per restore. Restoring a backup replaces the files, reloads them and then goes through that
 * same path, with its own last words passed along as a callback.
 */
#include "session.h"

#include <QDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/backup_restore.h"
#include "core/config.h"
#include "core/media_library.h"
#include "core/printable.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/soundboard.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

// Zero takes the plural too: "0 tracks", "1 track", "2 tracks".
QString plural(std::size_t n) {
    return n == 1 ? QString() : QStringLiteral("s");
}

// A byte-for-byte copy that keeps the modification time and replaces a file of the same name.
bool copy_keeping_time(const fs::path& from, const fs::path& to, std::error_code& error) {
    // The time is set last, since writing the contents stamps the copy with the current time. On a
    // false return `error` holds the cause, which the backup speaks.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) return false;
    const auto when = fs::last_write_time(from, error);
    if (error) return false;
    fs::last_write_time(to, when, error);
    return !error;
}

}  // namespace

// The dialog parent is also the QObject parent, so Qt deletes this object along with that widget.
Session::Session(Config& config, MediaLibrary& library, ActivityLog& log, Announcer& announcer,
                 Soundboard& soundboard, DialogSeam& seam, QWidget* dialog_parent, Hooks hooks)
    : QObject(dialog_parent),
      _config(config),
      _library(library),
      _log(log),
      _announcer(announcer),
      _soundboard(soundboard),
      _seam(seam),
      _dialog_parent(dialog_parent),
      _hooks(std::move(hooks)) {
    // Single shot matters beyond firing once: the timer is no longer active when its slot runs,
    // and that is how _finish_restore tells an expired wait from one still going.
    _load_wait.setSingleShot(true);
    connect(&_load_wait, &QTimer::timeout, this, &Session::_finish_restore);
    connect(&_soundboard, &Soundboard::loads_finished, this, &Session::_finish_restore);
}

void Session::bind(CommandRegistry& c) {
    c.bind(CommandId::backup_session, [this] { backup_session(); });
    c.bind(CommandId::restore_backup, [this] { restore_from_backup(); });
}

void Session::restore_session(std::function<void()> then) {
    _soundboard.load_all();
    if (_hooks.rebuild_music_list) _hooks.rebuild_music_list();
    if (_hooks.refresh_queue_status) _hooks.refresh_queue_status();
    _restoring = true;
    _then = std::move(then);
    // With nothing left to decode there may be no finished signal to wait for, so the restore is
    // completed here directly.
    if (_soundboard.loading() == 0) {
        _finish_restore();
    } else {
        _load_wait.start(LOAD_WAIT_LIMIT_MS);
    }
}

void Session::_finish_restore() {
    // Ignores a finished signal that belongs to no restore, and one that comes while effects are
    // still loading and the wait is running. After the time limit it goes on even with, say, 3
    // effects outstanding.
    if (!_restoring || (_soundboard.loading() != 0 && _load_wait.isActive())) return;
    _restoring = false;
    _load_wait.stop();
    const std::size_t loaded = _soundboard.cache().size();
    const std::size_t loading = _soundboard.loading();
    _log.write("Session restored: " + std::to_string(loaded) + " sound effects loaded, " +
               std::to_string(_library.tracks().size()) + " tracks in library");
    // The callback is taken out of the member before it runs, so it runs once, and a restore it
    // starts itself can store a new callback without losing it.
    if (auto then = std::exchange(_then, nullptr)) then();
    emit restored();
    // The effect counts are those of this moment, carried through the delay; the track count is
    // read when the sentence is spoken. With `this` as context, the call is dropped if the session
    // is destroyed first.
    QTimer::singleShot(READY_DELAY_MS, this,
                       [this, loaded, loading] { _announce_ready(loaded, loading); });
}

void Session::_announce_ready(std::size_t loaded, std::size_t loading) {
    const std::size_t tracks = _library.tracks().size();
    QString sentence = fill(
        "{0} ready. Sound Effects window. {1} sound effect{2} loaded. {3} track{4} in the music "
        "library.",
        {qs(APP_NAME), QString::number(loaded), plural(loaded), QString::number(tracks),
         plural(tracks)});
    // Only a restore that ran into the time limit still has effects loading here.
    if (loading > 0) {
        sentence += fill(" {0} sound effect{1} still loading.",
                         {QString::number(loading), plural(loading)});
    }
    _announcer.announce(sentence);
    _announcer.release();
}

void Session::backup_session() {
    const QString chosen = _seam.choose_folder(
        _dialog_parent, QStringLiteral("Choose a backup folder"), QDir::homePath());
    if (chosen.isEmpty()) return;
    const fs::path folder = fs::path(chosen.toStdString());
    std::error_code error;
    _library.flush();  // the copy is of what the list holds now
    std::vector<std::pair<fs::path, fs::path>> copies = {
        {_config.path, folder / "config.json"},
        {_library.path(), folder / "library.json"},
    };
    // Stops at the first copy that fails, so `error` still describes that failure when it is
    // announced.
    bool copied = std::all_of(copies.begin(), copies.end(), [&](const auto& copy) {
        return copy_keeping_time(copy.first, copy.second, error);
    });
    // The log files are copied while no line is written, so none is caught half-way.
    const fs::path log_folder = _log.path().parent_path();
    // Logs are copied only after settings and library succeeded. Without a log folder the backup
    // still counts as complete.
    if (copied && fs::is_directory(log_folder, error)) {
        copied = _log.while_locked([&] {
            for (const fs::path& file : log_files_in(log_folder)) {
                if (!copy_keeping_time(file, folder / file.filename(), error)) return false;
            }
            return true;
        });
    }
    if (!copied) {
        _announcer.announce(fill("Backup failed: {0}", {QString::fromStdString(error.message())}));
        return;
    }
    // The log line is written after the copying, so the backed-up log does not contain it.
    _announcer.announce(fill("Backup saved to {0}.", {chosen}));
    _log.write("Backup saved to " + printable(chosen.toStdString()));
}

void Session::restore_from_backup() {
    const QString chosen = _seam.choose_folder(
        _dialog_parent, QStringLiteral("Choose the backup folder"), QDir::homePath());
    if (chosen.isEmpty()) return;
    const fs::path folder = fs::path(chosen.toStdString());
    std::error_code error;
    // Only the settings file is required at this point, to catch a wrongly chosen folder early.
    if (!fs::is_regular_file(folder / "config.json", error)) {
        _announcer.announce(QStringLiteral(
            "No backup found in that folder. The folder must contain a config.json file."));
        return;
    }
    // The backup's files are checked before any live file changes; a failure leaves the live
    // settings and library as they were. A save still on its way would land over the restored
    // library.
    _library.flush();
    if (auto failure = restore_backup_files(folder, _config.path, _library.path(), _log,
                                            _library.path_rule())) {
        _announcer.announce(fill("Restore failed: {0}", {QString::fromStdString(*failure)}));
        return;
    }
    // Memory still holds the old settings and library after the files are replaced; both are
    // reloaded before the list is rebuilt from them.
    _config.load();
    _library.load();
    // The rest follows the restore's own log line, once the effects are in.
    restore_session([this, folder = chosen.toStdString()] {
        if (_hooks.apply_performance_mode) _hooks.apply_performance_mode();
        _announcer.announce(QStringLiteral("Session restored from backup."));
        _log.write("Session restored from backup: " + printable(folder));
    });
}

}  // namespace quorvel
