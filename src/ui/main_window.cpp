#include "main_window.h"

#include <QCloseEvent>
#include <QStatusBar>

#include "announcer.h"
#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/config.h"
#include "core/media_library.h"

namespace quorvel {

MainWindow::MainWindow(Config& config, MediaLibrary& library, Announcer& announcer, ActivityLog& log,
                       QWidget* parent)
    : QMainWindow(parent), _config(config), _library(library), _announcer(announcer), _log(log) {
    setWindowTitle(QStringLiteral("%1 %2").arg(APP_DISPLAY_NAME, APP_VERSION));
    resize(860, 620);
    _announcer.attach_announcement_label(statusBar());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    _shutdown();
    event->accept();
}

void MainWindow::_shutdown() {
    if (_shutdown_done) return;
    _shutdown_done = true;
    _config.save();
    _library.save();
    _log.write("Application closed cleanly.");
    _announcer.announce(QStringLiteral("%1 shutting down.").arg(APP_NAME));
}

}  // namespace quorvel
