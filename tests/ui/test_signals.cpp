// Ending the real program from outside (logout, kill, Ctrl+C in a terminal) still runs its
// shutdown: the engine stops, the files are saved and the clean close is logged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <thread>

#include "eventually.h"
#include "temp_dir.h"
#include "text_file.h"

namespace quorvel::test {
namespace {

bool wait_for_text(const std::filesystem::path& path, const std::string& text,
                   std::chrono::seconds timeout) {
    return eventually([&] { return read_text(path).find(text) != std::string::npos; }, timeout,
                      std::chrono::milliseconds(50));
}

void start_program(QProcess& program, const TempDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", QString::fromStdString(dir.path().string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QUORVEL_EXE, {});
}

// Starts the program and waits until its session is restored; its activity log.
std::filesystem::path start_until_restored(QProcess& program, const TempDir& dir) {
    start_program(program, dir);
    EXPECT_TRUE(program.waitForStarted(30000));
    const auto log = dir / "Quorvel" / "logs" / "activity.log";
    EXPECT_TRUE(wait_for_text(log, "Session restored:", std::chrono::seconds(60)))
        << read_text(log);
    return log;
}

TEST(TerminationSignals, EachEndsTheProgramThroughItsShutdown) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        QProcess program;
        const auto log = start_until_restored(program, dir);
        if (HasFailure()) return;
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_NE(read_text(log).find("Application closed cleanly."), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir / "Quorvel" / "config.json"));
    }
}

// Once the event loop has ended, nothing is left to turn a signal into an orderly shutdown: a
// shutdown that hangs (here writing the library to a pipe nobody reads, as on a stalled disk)
// still ends at the next signal instead of only at SIGKILL.
TEST(TerminationSignals, ASignalDuringAHungShutdownEndsTheProgram) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        QProcess program;
        start_until_restored(program, dir);
        if (HasFailure()) return;
        ASSERT_EQ(::mkfifo((dir / "Quorvel" / "library.tmp").c_str(), 0600), 0);
        // The first signal starts the shutdown; one of the next arrives after the loop ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            ::kill(static_cast<pid_t>(program.processId()), signal);
            ended = program.waitForFinished(100);
        }
        if (!ended) {
            program.kill();
            program.waitForFinished(30000);
        }
        ASSERT_TRUE(ended) << "the program outlived every signal for five seconds";
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);  // ended by the signal itself
    }
}

}  // namespace
}  // namespace quorvel::test
