#include "main_window.h"

#include <QCloseEvent>
#include <QStatusBar>

#include "announcer.h"
#include "audio/engine.h"
#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/config.h"
#include "core/media_library.h"

namespace quorvel {

MainWindow::MainWindow(AudioEngine& engine, Config& config, MediaLibrary& library,
                       Announcer& announcer, ActivityLog& log, QWidget* parent)
    : QMainWindow(parent),
      _engine(engine),
      _config(config),
      _library(library),
      _announcer(announcer),
      _log(log) {
    setWindowTitle(QStringLiteral("%1 %2").arg(APP_DISPLAY_NAME, APP_VERSION));
    resize(860, 620);
    _announcer.attach_announcement_label(statusBar());
    _poll_timer.setInterval(100);
    connect(&_poll_timer, &QTimer::timeout, this, &MainWindow::_poll_engine_events);
    _poll_timer.start();
}

void MainWindow::_poll_engine_events() {
    // The music deck that reacts to these events arrives with the music workspace; until then
    // draining keeps the queue short and frees finished voices off the audio thread.
    _engine.drain_events();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _shutdown();
    event->accept();
}

void MainWindow::_shutdown() {
    if (_shutdown_done) return;
    _shutdown_done = true;
    _poll_timer.stop();
    try {
        _engine.stop();
    } catch (...) {
        // Shutdown goes on: the settings and the library must still be saved.
    }
    _config.save();
    _library.save();
    _log.write("Application closed cleanly.");
    _announcer.announce(QStringLiteral("%1 shutting down.").arg(APP_NAME));
}

}  // namespace quorvel
