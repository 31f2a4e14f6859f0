/*
 * Takes an update from the first check to the restart in two stages. check asks for the manifest
 * on a worker, and _on_checked reports the answer, announces it, or asks the user and goes on to
 * _start_download. A second worker fetches the package, feeding _on_progress on the way, and
 * _on_downloaded starts the install and closes the window. The workers hold copies and shared
 * pointers instead of the updater, and results return as queued signals. _busy is set before a
 * worker starts and cleared first thing in the handler of its result, so no second check starts
 * while one runs.
 */
#include "update_ui.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <system_error>
#include <utility>

#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/process_launch.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

// A manifest member as text: texts as they are, numbers as written, nothing for null or absent.
QString member_text(const Json& manifest, const char* name) {
    const auto it = manifest.find(name);
    if (it == manifest.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString question_text(const QString& version, const QString& notes) {
    QString text = fill("{0} {1} is available. You have version {2}.",
                        {qs(APP_NAME), version, qs(APP_VERSION)});
    if (!notes.isEmpty()) text += QStringLiteral("\n\nWhat is new:\n") + notes;
    text += QStringLiteral("\n\n") +
            fill("Download and install it now? {0} will close and open again.", {qs(APP_NAME)});
    return text;
}

// A worker that never holds up the program's exit: nothing waits for it, and it deletes itself
// once it has run.
void start_worker(const char* name, std::function<void()> work) {
    // The thread gets no parent: a parent destroyed first would delete it while it runs, and Qt
    // aborts the program when a running QThread is destroyed.
    QThread* thread = QThread::create(std::move(work));
    thread->setObjectName(QString::fromUtf8(name));  // also the system's name for the thread
    // Connected before start, so even a job that ends at once finds its cleanup in place.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

QString from_error(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

bool started_from_build_tree(const std::filesystem::path& program_folder) {
    std::error_code error;
    // Made absolute so the walk also sees the folders above the working directory. From
    // /work/build/bin it looks in /work/build/bin, /work/build, /work and /, then stops because
    // the root has no relative part left.
    std::filesystem::path folder = std::filesystem::absolute(program_folder, error);
    if (error) return false;
    while (true) {
        // With the error code passed in, a folder that cannot be read counts as one without the
        // file, and the walk goes on instead of throwing.
        if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", error)) return true;
        if (!folder.has_relative_path()) return false;
        folder = folder.parent_path();
    }
}

bool platform_installs_updates() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

bool can_install_updates() {
#ifdef _WIN32
    // When the program's own path cannot be found, the answer is no.
    const auto exe = running_executable_path();
    return exe && !started_from_build_tree(exe->parent_path());
#else
    // The install script is a Windows command script: here a newer version is only announced.
    return false;
#endif
}

Updater::Updater(QWidget& window, Announcer& announcer, ActivityLog& log, DialogSeam& seam,
                 QObject* parent)
    : QObject(parent), _window(window), _announcer(announcer), _log(log), _seam(seam) {
    UpdateBridge* bridge = _bridge.get();
    // Queued, so the handlers run from the UI event loop and not inside a worker's emit. With the
    // updater as receiver, the connections end when it is destroyed, and a late result then goes
    // nowhere.
    connect(bridge, &UpdateBridge::checked, this, &Updater::_on_checked, Qt::QueuedConnection);
    connect(bridge, &UpdateBridge::progress, this, &Updater::_on_progress, Qt::QueuedConnection);
    connect(bridge, &UpdateBridge::downloaded, this, &Updater::_on_downloaded,
            Qt::QueuedConnection);
}

void Updater::bind(CommandRegistry& commands) {
    commands.bind(CommandId::check_updates, [this] { check(true); });
}

// ---- the check ----

void Updater::check_soon() {
    // A child of the updater, so a check still waiting is dropped when the updater goes.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("automatic_update_check"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { check(false); });
    timer->start(AUTOMATIC_CHECK_DELAY_MS);
}

void Updater::check(bool manual) {
    // An automatic check that meets a running job is dropped silently; it is not tried again
    // later.
    if (_busy) {
        if (manual) _announcer.announce(QStringLiteral("An update check is already running."));
        return;
    }
    _busy = true;
    if (manual) _announcer.announce(QStringLiteral("Checking for updates..."));
    // Everything the worker needs is copied into the lambda. It must not capture this, because the
    // updater may be destroyed while the request is still running.
    start_worker("update-check", [bridge = _bridge, url = _options.manifest_url,
                                  ca = _options.ca_file, timeout = _options.check_timeout, manual] {
        std::optional<Json> manifest;
        std::optional<QString> error;
        // An exception leaving a thread's function would end the program, so it is turned into an
        // error text and travels the same way as a failure the client reports.
        try {
            updater::CheckResult result = updater::check(url, APP_VERSION, timeout, ca);
            manifest = std::move(result.manifest);
            if (result.error) error = QString::fromStdString(*result.error);
        } catch (const std::exception& e) {
            error = from_error(e);
        }
        // An error wins over a manifest, so the handler has three cases: an error, a manifest of a
        // newer version, or neither when the program is up to date.
        if (error) manifest.reset();
        // Reached after success and after a caught exception alike. It has to be, since the
        // handler of this signal is what clears _busy.
        emit bridge->checked(manifest, error, manual);
    });
}

void Updater::_on_checked(const std::optional<Json>& manifest, const std::optional<QString>& error,
                          bool manual) {
    // Cleared before the early returns below, so each outcome leaves the updater ready for another
    // check.
    _busy = false;
    // A failed automatic check goes to the log without a word; speech is for a check the user
    // asked for.
    if (error) {
        _log.write(("Update check failed: " + *error).toStdString());
        if (manual) _announcer.announce(fill("Could not check for updates: {0}", {*error}));
        return;
    }
    if (!manifest) {
        if (manual) {
            _announcer.announce(
                fill("{0} {1} is the latest version.", {qs(APP_NAME), qs(APP_VERSION)}));
        }
        return;
    }
    const QString version = member_text(*manifest, "version");
    const QString notes = member_text(*manifest, "notes").trimmed();
    _log.write(("Update available: " + version).toStdString());
    if (!_options.platform_installs) {
        // Nothing to ask: this program cannot install it here.
        _announcer.announce(
            fill("{0} {1} is available. Download it from the website.", {qs(APP_NAME), version}));
        return;
    }
    // Without a callback from set_show_running, no show is assumed. A manual check asks even
    // during a show, since the user is waiting for the answer.
    if (!manual && _show_running && _show_running()) {
        // A question now would take the keyboard from the show (Enter means Yes).
        _announcer.announce(fill("{0} {1} is available. Help, Check for Updates installs it.",
                                 {qs(APP_NAME), version}));
        return;
    }
    _announcer.announce(fill("{0} {1} is available.", {qs(APP_NAME), version}));

    const auto answer = _seam.ask_yes_no_default_yes(&_window, QStringLiteral("Update available"),
                                                     question_text(version, notes));
    // Anything but Yes postpones, and nothing about the refusal is stored here, so a later check
    // that finds the version asks again.
    if (answer != QMessageBox::Yes) {
        _announcer.announce(QStringLiteral("Update postponed."));
        return;
    }
    // Tested after the Yes, so a run from a build folder on Windows still goes through the
    // question but downloads nothing.
    if (!_options.can_install) {
        _announcer.announce(QStringLiteral(
            "Updates install only in the compiled program. Download it from the website."));
        return;
    }
    _start_download(*manifest);
}

// ---- the download ----

void Updater::_start_download(const Json& manifest) {
    _busy = true;
    // The flag is shared by successive downloads, so a cancel of the previous one must be wiped
    // before the new worker starts reading it.
    _cancel->store(false);
    // No quarter has the number -1, so the first progress above 0 percent is spoken even within
    // quarter 0.
    _last_quarter = -1;

    auto* dialog = new QProgressDialog(QStringLiteral("Downloading the update..."),
                                       QStringLiteral("Cancel"), 0, 100, &_window);
    dialog->setWindowTitle(QStringLiteral("Updating ") + qs(APP_NAME));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAccessibleName(QStringLiteral("Update download progress"));
    // Shows the dialog without Qt's usual wait of a few seconds for slow operations.
    dialog->setMinimumDuration(0);
    // The dialog never reaches its maximum (it stops at 99), but it must not reset or close
    // itself on its own either: the finished download closes it.
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    // Cancel only raises the flag, which the worker reads through the callback given to download.
    // _busy stays set until that worker reports back through downloaded.
    connect(dialog, &QProgressDialog::canceled, this, [cancel = _cancel] { cancel->store(true); });
    _progress_dialog = dialog;
    _seam.show_progress(*dialog);
    _announcer.announce(QStringLiteral("Downloading the update."));

    // The inner callbacks refer to the worker's own copies of the bridge and the flag, which keep
    // both alive for the whole download even without the updater.
    start_worker("update-download",
                 [bridge = _bridge, cancel = _cancel, manifest, ca = _options.ca_file] {
                     std::optional<QString> package;
                     std::optional<QString> error;
                     try {
                         updater::DownloadResult result = updater::download(
                             manifest,
                             [&bridge](std::uint64_t received, std::uint64_t total) {
                                 emit bridge->progress(received, total);
                             },
                             [&cancel] { return cancel->load(); }, updater::DOWNLOAD_TIMEOUT, ca);
                         if (result.error) {
                             error = QString::fromStdString(*result.error);
                         } else {
                             package = QString::fromStdU16String(result.package.u16string());
                         }
                     } catch (const std::exception& e) {
                         error = from_error(e);
                     }
                     emit bridge->downloaded(package, error);
                 });
}

void Updater::_on_progress(quint64 received, quint64 total) {
    // Progress still queued when the dialog was closed is dropped here. A total of 0 means the
    // size is unknown, so there is no percentage to show.
    if (!_progress_dialog || total == 0) return;
    // Whole numbers, rounded down: 30 of 120 bytes give 25 percent and quarter 1, while 29 of 120
    // give 24 and quarter 0.
    const quint64 percent = received * 100 / total;
    const quint64 quarter = percent / 25;
    // Spoken before the dialog moves: a window-modal progress dialog processes events while it
    // takes a new value, and the end of the download may arrive in there.
    if (static_cast<qint64>(quarter) != _last_quarter && percent > 0 && percent < 100) {
        _last_quarter = static_cast<int>(quarter);
        // Quarter 0 speaks the real figure, such as 3, as a first sign of life; later quarters
        // speak their round start, so 27 is spoken as 25. A jump from 10 to 80 speaks just 75.
        const quint64 spoken = quarter == 0 ? percent : quarter * 25;
        _announcer.announce(fill("Update {0} percent downloaded.", {QString::number(spoken)}));
    }
    // Must stay the last step: _on_downloaded may run inside setValue and clear _progress_dialog.
    _progress_dialog->setValue(static_cast<int>(std::min<quint64>(percent, 99)));
}

void Updater::_close_progress_dialog() {
    // The member is cleared before the dialog is taken down, so a progress signal arriving late
    // finds none, and a second call does nothing.
    QProgressDialog* dialog = _progress_dialog;
    _progress_dialog = nullptr;
    if (!dialog) return;
    // Hidden rather than closed: closing a progress dialog reports a cancel. Deleted later, since
    // this may run inside the dialog's own setValue.
    disconnect(dialog, &QProgressDialog::canceled, this, nullptr);
    dialog->hide();
    dialog->deleteLater();
}

void Updater::_on_downloaded(const std::optional<QString>& package,
                             const std::optional<QString>& error) {
    _busy = false;
    _close_progress_dialog();
    if (error || !package) {
        const QString reason = error.value_or(QString());
        _log.write(("Update download failed: " + reason).toStdString());
        _announcer.announce(fill("The update was not installed: {0}", {reason}));
        return;
    }
    // The path was carried as UTF-16 and is rebuilt from it, so letters outside ASCII in folder
    // names survive. An empty result means the install was started; a text is the reason it was
    // not, and the window then stays open.
    const auto failure = updater::install(std::filesystem::path(package->toStdU16String()),
                                          EXE_NAME, {}, {}, _options.launch);
    if (failure) {
        const QString reason = QString::fromStdString(*failure);
        _log.write(("Update install failed: " + reason).toStdString());
        _announcer.announce(fill("The update could not be installed: {0}", {reason}));
        return;
    }
    // Logged and announced before the close, because closing the window begins the shutdown.
    _log.write("Update downloaded; restarting to install it");
    _announcer.announce(
        fill("The update is ready. {0} closes now and opens again in a moment.", {qs(APP_NAME)}));
    // The window's close runs the safe shutdown; the script waits for the program to end.
    _window.close();
}

}  // namespace quorvel
