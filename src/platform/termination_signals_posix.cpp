#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "termination_signals.h"

namespace quorvel::platform {

namespace {

// The handler may only do async-signal-safe work: it writes one byte; the event loop reads it.
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[0], &byte, 1);
    errno = saved;
}

}  // namespace

void quit_on_termination_signals(QCoreApplication& app) {
    if (g_signal_pipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pipe) != 0) return;
    // Neither end may block: not the handler's write, and not the drain below.
    ::fcntl(g_signal_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signal_pipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        while (::read(g_signal_pipe[1], buffer, sizeof buffer) > 0) {
        }
        // exit, not quit: a quit first asks every window to close, and an on-air window asks
        // the performer, who may not be there.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void end_quit_on_termination_signals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace quorvel::platform
