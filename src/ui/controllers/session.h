#pragma once
// The session: bringing the soundboard and the music list back at start, and copying the
// settings, library and log files to a backup folder and back. UI thread only.
#include <QObject>
#include <QTimer>
#include <functional>

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class MediaLibrary;
class Soundboard;
struct DialogSeam;

class Session : public QObject {
    Q_OBJECT
  public:
    // What a restore asks of the rest of the window.
    struct Hooks {
        std::function<void()> rebuild_music_list;
        std::function<void()> refresh_queue_status;
        // A restored backup may hold another performance mode.
        std::function<void()> apply_performance_mode;
    };

    static constexpr int READY_DELAY_MS = 400;
    // The ready sentence waits for the effects being decoded, but no longer than this: on a
    // stalled disk it comes all the same and says how many are still on their way.
    static constexpr int LOAD_WAIT_LIMIT_MS = 5000;

    Session(Config& config, MediaLibrary& library, ActivityLog& log, Announcer& announcer,
            Soundboard& soundboard, DialogSeam& seam, QWidget* dialog_parent, Hooks hooks);

    // Backup Session and Restore Session from Backup.
    void bind(CommandRegistry& commands);

    // Decodes every assigned effect on workers and rebuilds the list; once the effects are in,
    // logs how many loaded, runs `then` and speaks the ready sentence 400 ms later.
    void restore_session(std::function<void()> then = {});
    void backup_session();
    void restore_from_backup();
    // Between a restore's start and the moment its effects are in.
    bool restoring() const { return _restoring; }

  signals:
    // A restore is complete (after its `then`).
    void restored();

  private:
    void _finish_restore();
    void _announce_ready(std::size_t loaded, std::size_t loading);

    Config& _config;
    MediaLibrary& _library;
    ActivityLog& _log;
    Announcer& _announcer;
    Soundboard& _soundboard;
    DialogSeam& _seam;
    QWidget* _dialog_parent;  // not owned
    Hooks _hooks;
    bool _restoring = false;
    std::function<void()> _then;
    QTimer _load_wait;
};

}  // namespace quorvel
