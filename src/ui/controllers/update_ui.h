#pragma once
// The window side of the online updater: runs the update client on two short-lived worker
// threads, brings their results back to the UI thread through queued signals, asks before
// downloading, shows and speaks the download's progress, logs every outcome, and closes the main
// window once the install script is waiting for the program to exit.
//
// Thread use: `Updater` lives on the UI thread and is touched only there. The workers call the
// update client and emit the bridge's signals, nothing else; the cancel flag is the one value
// they share with the UI thread.
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/updater.h"

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
struct DialogSeam;

// The program file the update package must hold; the install script starts it again.
inline constexpr const char* EXE_NAME = "Quorvel.exe";

// Carries the workers' results to the UI thread. It is only ever a sender: it receives no events,
// so the worker that still holds it after the updater is gone may be the one that deletes it.
class UpdateBridge : public QObject {
    Q_OBJECT
  signals:
    void checked(std::optional<quorvel::Json> manifest, std::optional<QString> error, bool manual);
    // (bytes received so far, total bytes or 0 when nobody gave a size)
    void progress(quint64 received, quint64 total);
    void downloaded(std::optional<QString> package, std::optional<QString> error);
};

// True when this program may replace itself with a downloaded update: only the installed program
// on Windows, where the install script can run. Started from the folder it was built in, it is a
// development run and is left alone.
bool can_install_updates();

// True where the program can install an update at all (Windows, where the install script runs);
// elsewhere a newer version is only announced, with where to get it.
bool platform_installs_updates();

// True when `program_folder` or a folder above it holds CMakeCache.txt, the mark CMake leaves at
// the top of every build folder; an installed program never sits below one.
bool started_from_build_tree(const std::filesystem::path& program_folder);

class Updater : public QObject {
    Q_OBJECT
  public:
    struct Options {
        std::string manifest_url = updater::MANIFEST_URL;
        std::filesystem::path ca_file;  // empty: the system's trusted certificates
        std::chrono::seconds check_timeout = updater::CHECK_TIMEOUT;
        bool can_install = can_install_updates();
        // Whether to offer the download at all; false: announce the version and the website.
        bool platform_installs = platform_installs_updates();
        updater::ScriptLauncher launch;  // empty: the system's
    };

    // The quiet check after start waits this long, so the window is up and the ready sentence
    // spoken first.
    static constexpr int AUTOMATIC_CHECK_DELAY_MS = 5000;

    // `window` is the main window: questions and the progress dialog sit on it, and it is closed
    // when an update is ready to install.
    Updater(QWidget& window, Announcer& announcer, ActivityLog& log, DialogSeam& seam,
            QObject* parent = nullptr);

    // Check for Updates, a check the user asked for.
    void bind(CommandRegistry& commands);

    // Starts a check; `manual` when the user asked for it. Everything after happens in the
    // handlers of the bridge's signals.
    void check(bool manual);
    // The automatic check, AUTOMATIC_CHECK_DELAY_MS from now, once the window stands.
    void check_soon();

    // Where to look and what may be installed; the program keeps the defaults, tests point the
    // updater at their own server.
    void configure(Options options) { _options = std::move(options); }

    // Tells whether the show is on (music playing, performance mode): the automatic check then
    // only announces a newer version, so no question takes the keyboard mid-show.
    void set_show_running(std::function<bool()> show_running) {
        _show_running = std::move(show_running);
    }

    bool busy() const { return _busy; }
    QProgressDialog* progress_dialog() const { return _progress_dialog; }
    UpdateBridge& bridge() { return *_bridge; }

  private:
    void _on_checked(const std::optional<Json>& manifest, const std::optional<QString>& error,
                     bool manual);
    void _start_download(const Json& manifest);
    void _on_progress(quint64 received, quint64 total);
    void _on_downloaded(const std::optional<QString>& package, const std::optional<QString>& error);
    void _close_progress_dialog();

    QWidget& _window;
    Announcer& _announcer;
    ActivityLog& _log;
    DialogSeam& _seam;
    Options _options;

    std::function<bool()> _show_running;
    bool _busy = false;
    // Written here, read by the download thread, which may outlive the updater.
    std::shared_ptr<std::atomic<bool>> _cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<QProgressDialog> _progress_dialog;
    int _last_quarter = -1;
    std::shared_ptr<UpdateBridge> _bridge = std::make_shared<UpdateBridge>();
};

}  // namespace quorvel
