#pragma once
// The library at a station's size: tags read in the background and found by the search, sorting
// by artist, whole folders added with their progress said, a rescan that finds removed and
// changed files, and playlists in and out. The disk is only ever touched by one background job at
// a time (a folder walk, a rescan, a playlist read) and by the tag reader's worker; the interface
// polls what they found, so no key waits for a disk.
// UI thread only, but for the jobs' own state.
#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "audio/media/tag_reader.h"
#include "core/worker.h"
#include "ui/controllers/track_list.h"

class QProgressDialog;
class QTimer;
class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class MediaLibrary;
struct DialogSeam;

// What the search finds a track by and the artist order sorts it by: its tags as the cache keeps
// them (none when it has none), lower case, and whether the rescan found its file gone.
TrackListController::RowWords row_words_in(const TagCache& cache, const std::string& path,
                                           bool missing);

class LibraryTools : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        Config& config;
        MediaLibrary& library;
        TrackListController& tracks;
        Announcer& announcer;
        ActivityLog& log;
        DialogSeam& seam;
        QWidget& window;
        std::filesystem::path tag_file;  // tags.json in the data folder
    };
    explicit LibraryTools(Parts parts);
    ~LibraryTools() override;

    void bind(CommandRegistry& commands);
    // Queues every listed file for its tags; the cache answers for all that did not change.
    void start();
    void stop();

    void add_folder();
    // Adds the audio files under `folder`; what the folder command does once one is chosen.
    void add_folder_at(const QString& folder);
    void cancel_job();
    void rescan();
    void import_playlist();
    void export_playlist();

    TagReader& tags() { return *_reader; }
    bool job_running() const { return _job != nullptr; }
    const std::unordered_set<std::string>& missing() const { return _missing; }

    // For tests: called on the walking thread before each folder of Add Folder is listed.
    std::function<void(const std::filesystem::path&)> walk_gate;

    // A progress sentence while a folder is added, at most this often.
    static constexpr int PROGRESS_EVERY_MS = 5000;

  protected:
    // Keys pressed in the progress dialog, but for those that work its Cancel button, go on to
    // the window: the show goes on while a folder is added.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Job;
    bool _refuse_if_busy();
    void _start_job(std::shared_ptr<Job> job, const QString& title, const QString& label);
    void _poll();
    void _finish(Job& job);
    void _finish_folder(Job& job);
    void _finish_rescan(Job& job);
    void _finish_playlist(Job& job);
    void _refresh_tags();
    TrackListController::RowWords _words_of(const std::string& path) const;

    Parts _p;
    std::shared_ptr<TagCache> _cache;
    std::unique_ptr<TagReader> _reader;
    QTimer* _timer = nullptr;
    std::shared_ptr<Job> _job;
    Worker _worker;
    QPointer<QProgressDialog> _progress;
    qint64 _last_progress_said = 0;
    std::unordered_set<std::string> _missing;  // found gone by the last rescan
    int _destination = 0;                      // of the playlist being read
};

}  // namespace quorvel
