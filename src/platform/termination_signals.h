#pragma once
// Ending the program from outside (logout, `kill`, Ctrl+C in a terminal, closing the console on
// Windows) ends the Qt event loop instead of the process, so that the window's shutdown still
// stops the engine, saves the settings and the library and logs the clean close.
class QCoreApplication;

namespace quorvel::platform {

// POSIX: SIGTERM, SIGINT and SIGHUP. Windows: the console's close, Ctrl+C and Ctrl+Break.
// Call once, on the UI thread, after the application object exists.
void quit_on_termination_signals(QCoreApplication& app);

// Once the shutdown has begun nothing acts on a quit any more (the event loop is busy with it or
// has ended), and a shutdown that hangs on a stalled disk could then be ended only by force: the
// signals get their usual effect back and end the process. UI thread; harmless when
// quit_on_termination_signals was never called.
void end_quit_on_termination_signals();

}  // namespace quorvel::platform
