#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "termination_signals.h"

namespace quorvel::platform {

namespace {

BOOL WINAPI on_console_event(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // This runs on a thread of its own: the quit is queued to the UI thread.
            if (auto* app = QCoreApplication::instance()) {
                // exit, not quit: a quit first asks every window to close, and an on-air
                // window asks the performer, who may not be there.
                QMetaObject::invokeMethod(
                    app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void quit_on_termination_signals(QCoreApplication&) {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_quit_on_termination_signals() {
    // Without the handler the system's own ends the process.
    SetConsoleCtrlHandler(on_console_event, FALSE);
}

}  // namespace quorvel::platform
