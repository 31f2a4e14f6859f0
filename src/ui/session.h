#pragma once
// The session: bringing the soundboard and the music list back at start, and copying the
// settings, library and log files to a backup folder and back. UI thread only.
#include <QObject>
#include <functional>

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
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
        std::function<void()> apply_performance_mode;
        std::function<void()> refresh_routing_checks;
    };

    static constexpr int READY_DELAY_MS = 400;

    Session(Config& config, MediaLibrary& library, ActivityLog& log, Announcer& announcer,
            Soundboard& soundboard, DialogSeam& seam, QWidget* dialog_parent, Hooks hooks);

    // Decodes every assigned effect, rebuilds the list, logs, and speaks the ready sentence
    // 400 ms later. Returns the number of effects loaded.
    int restore_session();
    void backup_session();
    void restore_from_backup();

  private:
    void _announce_ready(int loaded);

    Config& _config;
    MediaLibrary& _library;
    ActivityLog& _log;
    Announcer& _announcer;
    Soundboard& _soundboard;
    DialogSeam& _seam;
    QWidget* _dialog_parent;  // not owned
    Hooks _hooks;
};

}  // namespace quorvel
