// Ending the real program from outside (logout, kill, Ctrl+C in a terminal) still runs its
// shutdown: the engine stops, the files are saved and the clean close is logged.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace quorvel::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool wait_for_text(const std::filesystem::path& path, const std::string& text,
                   std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_text(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(TerminationSignals, EachEndsTheProgramThroughItsShutdown) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", QString::fromStdString(dir.path().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QUORVEL_EXE, {});
        ASSERT_TRUE(program.waitForStarted(30000));
        const auto log = dir / "Quorvel" / "logs" / "activity.log";
        ASSERT_TRUE(wait_for_text(log, "Session restored:", std::chrono::seconds(60)))
            << read_text(log);
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_NE(read_text(log).find("Application closed cleanly."), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dir / "Quorvel" / "config.json"));
    }
}

}  // namespace
}  // namespace quorvel::test
