/*
 * Runs the long tasks on the music list (adding a folder, rescanning, importing and exporting a
 * playlist) one at a time on a worker, and keeps the list's search words in step with the tags. A
 * command fills a Job on the UI thread and hands it over; the worker writes its findings there and
 * sets done. The timer started by start polls for that, and only then are the library and the list
 * changed, back on the UI thread. The same poll passes on the tags read in the meantime.
 */
#include "ui/capabilities/library/library_tools.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>

#include "core/activity_log.h"
#include "core/folder_walk.h"
#include "core/media_library.h"
#include "core/playlist_files.h"
#include "core/printable.h"
#include "core/rescan.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/media_files.h"
#include "ui/controllers/track_list.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

// The longest wait, while the UI thread is free, before a finished job or newly read tags are
// noticed.
constexpr int POLL_MS = 100;

// Only 1 takes the singular, so zero reads as "0 tracks". The words may carry a verb, as in "1
// file was" and "2 files were".
QString count_of(std::size_t n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

const QString PLAYLIST_FILTER = QStringLiteral(
    "Playlists (*.m3u8 *.m3u *.pls *.xspf);;M3U8 playlist (*.m3u8);;PLS playlist (*.pls);;"
    "XSPF playlist (*.xspf)");

// Unscoped, so that a value converts to the int that destination_name takes.
enum Destination { to_library = 0, to_play_queue = 1, to_next_queue = 2 };

QString destination_name(int destination) {
    switch (destination) {
        case to_play_queue:
            return QStringLiteral("the play queue");
        case to_next_queue:
            return QStringLiteral("the next queue");
        default:
            return QStringLiteral("the music list");
    }
}

}  // namespace

// Joins the lower-cased tags with the missing mark. When the cache has no tags for the path the
// text fields stay empty, but missing is set all the same, so such a file can still be found by
// that word.
TrackListController::RowWords row_words_in(const TagCache& cache, const std::string& path,
                                           bool missing) {
    TrackListController::RowWords words;
    cache.visit_latest(path, [&](const TrackTags& tags) {
        append_lower_utf8(words.artist, tags.artist);
        append_lower_utf8(words.title, tags.title);
        append_lower_utf8(words.album, tags.album);
        append_lower_utf8(words.genre, tags.genre);
    });
    words.missing = missing;
    return words;
}

// What one background job was asked and what it found. The worker holds it too, so it may
// outlive the tools when a stop's deadline passes.
struct LibraryTools::Job {
    enum class Kind { folder, rescan, import, save } kind = Kind::folder;
    // Set last by the worker. The UI thread reads the plain fields below only after seeing it
    // true; during the run it may read just the atomic counters and set the stop flag.
    std::atomic<bool> done{false};
    std::atomic<std::size_t> checked{0};
    FolderWalk walk;  // its stop flag ends every kind of job
    bool completed = false;
    std::filesystem::path where;  // the folder or the playlist
    // Given by the caller for a rescan; filled by the worker for a folder or an import.
    std::vector<std::string> paths;
    // rescan
    std::shared_ptr<TagCache> cache;
    std::vector<std::string> gone;
    std::vector<std::string> changed;
    // playlists
    PlaylistRead read;
    std::size_t not_found = 0;
    std::vector<PlaylistItem> items;
    PlaylistFormat format = PlaylistFormat::m3u8;
    std::optional<std::string> failure;

    // Runs on the worker and works only with what the job holds, never with the library or a
    // widget, which belong to the UI thread.
    void run() {
        switch (kind) {
            case Kind::folder:
                completed = walk.run(where, paths);
                break;
            case Kind::rescan: {
                Rescan found = rescan_files(paths, *cache, walk.stop, checked);
                gone = std::move(found.gone);
                changed = std::move(found.changed);
                completed = found.completed;
                break;
            }
            case Kind::import:
                read = read_playlist(where);
                for (const PlaylistItem& item : read.items) {
                    // A stop leaves completed false, and paths holds the files checked up to then.
                    if (walk.stop.load()) return;
                    std::error_code error;
                    // The form with an error code does not throw, so a path that cannot be
                    // examined counts as not found and the rest of the playlist is still read.
                    if (std::filesystem::is_regular_file(item.path, error)) {
                        paths.push_back(item.path);
                    } else {
                        ++not_found;
                    }
                }
                completed = true;
                break;
            case Kind::save:
                // Writing does not look at the stop flag: once begun, a save runs to its end.
                failure = write_playlist(where, format, items, PlaylistPaths::relative);
                completed = true;
                break;
        }
    }
};

LibraryTools::LibraryTools(Parts parts)
    : _p(std::move(parts)),
      _cache(std::make_shared<TagCache>(_p.tag_file, /*load_now=*/false)),
      _reader(std::make_unique<TagReader>(_cache)) {
    _timer = new QTimer(this);
    _timer->setInterval(POLL_MS);
    connect(_timer, &QTimer::timeout, this, [this] { _poll(); });
    connect(&_p.tracks, &TrackListController::added, this,
            [this](const QString& path) { _reader->enqueue({path.toStdString()}, true); });
    // The list calls this whenever it needs a row's words, so they come from the cache and
    // _missing as they stand at that moment. A change in either shows only after
    // refresh_search_words.
    _p.tracks.set_search_words([this](const TrackEntry& entry) { return _words_of(entry.path); });
}

LibraryTools::~LibraryTools() {
    // This may be the second stop. The reader, the job and the dialog are each checked for null
    // there, and the list is left alone once the reader is gone.
    stop();
}

void LibraryTools::bind(CommandRegistry& c) {
    c.bind(CommandId::add_folder, [this] { add_folder(); });
    c.bind(CommandId::rescan_library, [this] { rescan(); });
    c.bind(CommandId::import_playlist, [this] { import_playlist(); });
    c.bind(CommandId::export_playlist, [this] { export_playlist(); });
    c.bind(CommandId::sort_by_artist, [this] { _p.tracks.sort_by_artist(); });
}

// Queues every listed track for tag reading and starts the poll. Until the timer runs, neither
// read tags nor a finished job reach the list.
void LibraryTools::start() {
    std::vector<std::string> paths;
    paths.reserve(_p.library.tracks().size());
    for (const TrackEntry& t : _p.library.tracks()) paths.push_back(t.path);
    _reader->enqueue(paths);
    _timer->start();
}

// The order matters. The timer stops first, so no poll finishes a job halfway through; the flag is
// set before the worker is stopped, so a walk, a rescan or an import can end early. The job is
// then dropped without _finish: what it found is not added and nothing is announced.
void LibraryTools::stop() {
    _timer->stop();
    // The list asks for words and keys no more: the tags go with the reader.
    if (_reader) _p.tracks.set_search_words({});
    if (_job) _job->walk.stop.store(true);
    _worker.stop();
    _job.reset();
    if (_progress) _progress->deleteLater();
    _reader.reset();
}

// A file counts as missing if the last rescan did not find it; before the first rescan none does.
TrackListController::RowWords LibraryTools::_words_of(const std::string& path) const {
    return row_words_in(*_cache, path, _missing.count(path) > 0);
}

// Returns true after telling the user, so a caller just returns. A job counts as running until
// _poll has taken it, which can be a moment after the worker is done. _job changes on the UI
// thread alone and needs no lock.
bool LibraryTools::_refuse_if_busy() {
    if (!_job) return false;
    _p.announcer.announce(
        QStringLiteral("The music list is busy with another task. Try again when it is done."));
    return true;
}

void LibraryTools::_start_job(std::shared_ptr<Job> job, const QString& title,
                              const QString& label) {
    _job = job;
    // The copy of the pointer held by the lambda keeps the job alive for the worker even after
    // _job is reset.
    _worker.start("library", [job](Worker::Control&) {
        try {
            job->run();
        } catch (...) {
            // Out of memory in a walk: what was found so far is still added.
        }
        // Set after an exception too. Otherwise _poll would wait for ever and each later command
        // would be refused as busy.
        job->done.store(true);
    });
    if (!title.isEmpty()) {
        // A range from 0 to 0 shows activity without a percentage, as the number of files is not
        // known beforehand.
        auto* dialog = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 0, &_p.window);
        dialog->setWindowTitle(title);
        dialog->setAccessibleName(title);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // Without this QProgressDialog holds itself back for some seconds.
        dialog->setMinimumDuration(0);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QProgressDialog::canceled, this, [this] { cancel_job(); });
        dialog->installEventFilter(this);
        // A key goes first to the child with the focus, such as the Cancel button, so a filter on
        // the dialog alone would miss those the child uses up.
        for (QWidget* child : dialog->findChildren<QWidget*>()) child->installEventFilter(this);
        _progress = dialog;
        _p.seam.show_progress(*dialog);
    }
    // Counting from the start of the job puts the first spoken count a full interval later, clear
    // of the opening announcement.
    _last_progress_said = QDateTime::currentMSecsSinceEpoch();
}

// Keeps the main window's keys working while the progress dialog has the focus. The keys that move
// in, press or close the dialog stay with it, whatever modifiers are held; the others are sent to
// the window, the release as well as the press, so that it sees whole keystrokes.
bool LibraryTools::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    if (!_progress ||
        !(watched == _progress || _progress->isAncestorOf(qobject_cast<QWidget*>(watched))))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            return false;
        default:
            break;
    }
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                   key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                   key->isAutoRepeat());
    // sendEvent returns only when the window has handled the event, so a copy on the stack is
    // enough. Returning true then keeps the dialog from acting on the same key.
    QApplication::sendEvent(&_p.window, &copy);
    return true;
}

// Only asks the worker to stop. The job still ends through _poll, so the files a folder walk has
// found by then are added and the announcement says that adding stopped.
void LibraryTools::cancel_job() {
    if (_job) _job->walk.stop.store(true);
}

void LibraryTools::add_folder() {
    // Asked before the chooser opens, so nobody picks a folder in vain, and again in
    // add_folder_at, since time passes while the chooser is open.
    if (_refuse_if_busy()) return;
    const QString folder = _p.seam.choose_folder(&_p.window, QStringLiteral("Add Music Folder"),
                                                 media_start_folder(_p.config));
    if (folder.isEmpty()) return;
    add_folder_at(folder);
}

void LibraryTools::add_folder_at(const QString& folder) {
    if (_refuse_if_busy()) return;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::folder;
    job->where = std::filesystem::path(folder.toStdString());
    job->walk.before_folder = walk_gate;
    _p.log.write("Adding folder: " + printable(folder.toStdString()));
    _p.announcer.announce(
        fill("Adding the folder {0}. Escape stops.", {QFileInfo(folder).fileName()}));
    _start_job(job, QStringLiteral("Adding Music Folder"),
               QStringLiteral("Looking for audio files."));
}

void LibraryTools::rescan() {
    if (_refuse_if_busy()) return;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::rescan;
    job->cache = _cache;
    // The paths are copied because the worker must not read the library while the UI thread may
    // change it.
    for (const TrackEntry& t : _p.library.tracks()) job->paths.push_back(t.path);
    _p.announcer.announce(
        fill("Rescanning {0}.", {count_of(job->paths.size(), "track", "tracks")}));
    _start_job(job, {}, {});
}

void LibraryTools::import_playlist() {
    if (_refuse_if_busy()) return;
    const QStringList files = _p.seam.open_files(&_p.window, QStringLiteral("Import Playlist"),
                                                 media_start_folder(_p.config), PLAYLIST_FILTER);
    if (files.isEmpty()) return;
    QMenu menu(&_p.window);
    menu.setTitle(QStringLiteral("Add the Playlist to"));
    menu.setAccessibleName(menu.title());
    menu.addAction(QStringLiteral("The Music List"));
    QAction* play = menu.addAction(QStringLiteral("The Play Queue"));
    QAction* next = menu.addAction(QStringLiteral("The Next Queue"));
    QAction* chosen = _p.seam.popup(menu, _p.window.mapToGlobal(QPoint(0, 0)));
    if (!chosen) return;
    // Anything but the two queues means the music list, so its action needs no pointer of its own.
    // The choice lives outside the job, which works because only one job can exist until
    // _finish_playlist has read it.
    _destination = chosen == play ? to_play_queue : chosen == next ? to_next_queue : to_library;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::import;
    job->where = std::filesystem::path(files.front().toStdString());
    _start_job(job, {}, {});
}

void LibraryTools::export_playlist() {
    if (_refuse_if_busy()) return;
    QMenu menu(&_p.window);
    menu.setTitle(QStringLiteral("Export"));
    menu.setAccessibleName(menu.title());
    QAction* queue = menu.addAction(QStringLiteral("The Play Queue"));
    menu.addAction(QStringLiteral("The Music List"));
    QAction* chosen = _p.seam.popup(menu, _p.window.mapToGlobal(QPoint(0, 0)));
    if (!chosen) return;
    std::vector<std::string> paths;
    if (chosen == queue) {
        // In the order they will play: the next queue goes first.
        paths = _p.library.next_queue();
        // With A in the next queue and B, C in the play queue the playlist holds A, B, C.
        const auto& rest = _p.library.queue();
        paths.insert(paths.end(), rest.begin(), rest.end());
    } else {
        for (const TrackEntry& t : _p.library.tracks()) paths.push_back(t.path);
    }
    if (paths.empty()) {
        _p.announcer.announce(chosen == queue ? QStringLiteral("The play queue is empty.")
                                              : QStringLiteral("The music list is empty."));
        return;
    }
    QString file =
        _p.seam.save_file(&_p.window, QStringLiteral("Export Playlist"),
                          media_start_folder(_p.config) + "/playlist.m3u8", PLAYLIST_FILTER);
    if (file.isEmpty()) return;
    // The format follows the name's ending. When it gives none, .m3u8 is appended and not
    // exchanged: a plain "evening" becomes "evening.m3u8".
    std::optional<PlaylistFormat> format = playlist_format_for(file.toStdString());
    if (!format) {
        file += QStringLiteral(".m3u8");
        format = PlaylistFormat::m3u8;
    }
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::save;
    job->where = std::filesystem::path(file.toStdString());
    job->format = *format;
    // The items are made complete here, on the UI thread, so that the worker needs neither the
    // library nor the tag reader.
    for (const std::string& path : paths) {
        PlaylistItem item;
        item.path = path;
        // The title is "artist - title" when both tags are there, else the title tag, else the
        // name in the library. An artist without a title therefore falls through to the library's
        // name.
        const TrackTags t = _reader->tags(path).value_or(TrackTags{});
        if (!t.artist.empty() && !t.title.empty()) {
            item.title = t.artist + " - " + t.title;
        } else if (!t.title.empty()) {
            item.title = t.title;
        } else if (auto entry = _p.library.find_entry(path)) {
            item.title = entry->name;
        }
        item.duration = t.duration;
        job->items.push_back(std::move(item));
    }
    _start_job(job, {}, {});
}

// Tags are passed on at every tick, job or not. For a running folder job the dialog's label
// follows each tick, while the spoken count comes only every PROGRESS_EVERY_MS, so that speech is
// not flooded.
void LibraryTools::_poll() {
    _refresh_tags();
    if (!_job) return;
    Job& job = *_job;
    if (job.kind == Job::Kind::folder && !job.done.load()) {
        const std::size_t found = job.walk.files.load();
        const QString label =
            fill("{0} found in {1}.", {count_of(found, "audio file", "audio files"),
                                       count_of(job.walk.folders.load(), "folder", "folders")});
        if (_progress) _progress->setLabelText(label);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - _last_progress_said >= PROGRESS_EVERY_MS) {
            _last_progress_said = now;
            _p.announcer.announce(
                fill("{0} found.", {count_of(found, "audio file", "audio files")}));
        }
    }
    if (!job.done.load()) return;
    _worker.stop();
    // Emptied before the dialog closes: closing a QProgressDialog emits canceled, and cancel_job
    // then finds no job to stop. The local pointer keeps the results alive until _finish returns.
    std::shared_ptr<Job> done = std::move(_job);
    if (_progress) _progress->close();
    _finish(*done);
}

void LibraryTools::_refresh_tags() {
    if (!_reader) return;
    auto changes = _reader->take_changes();
    if (changes.everything) {
        // A null pointer stands for all rows; otherwise only the rows of the changed paths are
        // worked out again.
        _p.tracks.refresh_search_words(nullptr);
    } else if (!changes.paths.empty()) {
        _p.tracks.refresh_search_words(&changes.paths);
    }
}

void LibraryTools::_finish(Job& job) {
    switch (job.kind) {
        case Job::Kind::folder:
            _finish_folder(job);
            break;
        case Job::Kind::rescan:
            _finish_rescan(job);
            break;
        case Job::Kind::import:
            _finish_playlist(job);
            break;
        case Job::Kind::save:
            if (job.failure) {
                _p.announcer.announce(QString::fromStdString(*job.failure));
            } else {
                _p.log.write("Exported playlist: " + printable(job.where.string()));
                _p.announcer.announce(
                    fill("Playlist saved: {0} in {1}.",
                         {count_of(job.items.size(), "track", "tracks"),
                          QString::fromStdString(job.where.filename().string())}));
            }
            break;
    }
}

// The library may skip files, so the number added is taken from its size before and after. With
// 100 tracks before, 30 files found and 118 tracks after, 18 were added and 12 are told as already
// in the list.
void LibraryTools::_finish_folder(Job& job) {
    const std::size_t before = _p.library.tracks().size();
    if (!job.paths.empty()) _p.library.add_all(job.paths);
    const std::size_t added = _p.library.tracks().size() - before;
    const std::size_t listed = job.paths.size() - added;
    _p.log.write("Added folder: " + printable(job.where.string()) + ", " + std::to_string(added) +
                 " tracks");
    if (added > 0) {
        _p.tracks.rebuild();
        // The tags arrive later through _refresh_tags; until then the new rows have only what the
        // cache already holds.
        _reader->enqueue(job.paths);
    }
    QString sentence;
    // Comes first, so a walk stopped before it found anything is not reported as a folder without
    // audio files.
    if (!job.completed) {
        sentence = fill("Adding stopped. {0} added.", {count_of(added, "track", "tracks")});
    } else if (job.paths.empty()) {
        sentence = QStringLiteral("No audio files in that folder.");
    } else {
        sentence = fill("Folder added: {0}.", {count_of(added, "track", "tracks")});
        if (listed > 0)
            sentence += fill(" {0} already in the list.", {count_of(listed, "was", "were")});
    }
    if (const std::size_t unreadable = job.walk.unreadable.load(); unreadable > 0) {
        sentence += fill(" {0} could not be read.", {count_of(unreadable, "folder", "folders")});
    }
    _p.announcer.announce(sentence);
}

void LibraryTools::_finish_rescan(Job& job) {
    // The rows of the files missing before and of those missing now change their words.
    std::vector<std::string> rows(_missing.begin(), _missing.end());
    _missing.clear();
    _missing.insert(job.gone.begin(), job.gone.end());
    rows.insert(rows.end(), job.gone.begin(), job.gone.end());
    // The words of changed files follow once their tags have been read again and a later poll
    // picks them up.
    if (!job.changed.empty()) _reader->enqueue(job.changed, true);
    _p.tracks.refresh_search_words(&rows);
    _p.log.write("Rescanned the music list: " + std::to_string(job.gone.size()) + " missing, " +
                 std::to_string(job.changed.size()) + " changed");
    QString sentence =
        fill("Rescan done: {0} missing, {1} changed.",
             {QString::number(job.gone.size()), QString::number(job.changed.size())});
    if (!job.gone.empty()) sentence += QStringLiteral(" Search for missing to find them.");
    _p.announcer.announce(sentence);
}

void LibraryTools::_finish_playlist(Job& job) {
    // A playlist that could not be read leaves the library and the queues untouched.
    if (job.read.failure) {
        _p.announcer.announce(QString::fromStdString(*job.read.failure));
        return;
    }
    // The files go into the library whichever destination was chosen, and before any queue is
    // filled. For a queue the announced number is what queue_add_all returns, which may differ
    // from the number of files found.
    _p.library.add_all(job.paths);
    std::size_t placed = job.paths.size();
    if (_destination == to_play_queue) {
        placed = _p.library.queue_add_all(QueueKind::play, job.paths);
    } else if (_destination == to_next_queue) {
        placed = _p.library.queue_add_all(QueueKind::next, job.paths);
    }
    _p.tracks.rebuild();
    // After the rebuild, so that the rows just made show their place in the queue too.
    _p.tracks.refresh_queue_status();
    _reader->enqueue(job.paths);
    _p.log.write("Imported playlist: " + printable(job.where.string()) + ", " +
                 std::to_string(job.paths.size()) + " tracks");
    QString sentence = fill("Playlist imported: {0} added to {1}.",
                            {count_of(placed, "track", "tracks"), destination_name(_destination)});
    for (const std::string& note : job.read.notes) sentence += ' ' + QString::fromStdString(note);
    if (job.not_found > 0)
        sentence += fill(" {0} not found.", {count_of(job.not_found, "file was", "files were")});
    _p.announcer.announce(sentence);
}

}  // namespace quorvel
