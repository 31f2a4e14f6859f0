// The real program started again on the same data folder: it hands over to the running one and
// ends, --command runs a command there exactly once, names are checked before anything else, and
// a killed program's lock and socket do not keep the next one from starting.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <thread>

#include "app/instance.h"
#include "eventually.h"
#include "temp_dir.h"
#include "text_file.h"
#include "ui/commands/commands.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Counts occurrences, overlapping ones included, because each search resumes one character after
// the last hit: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Polls the file until the text occurs at least n times, and returns false on timeout. More than n
// also passes, so a test that needs an exact number counts again once the program has ended.
bool wait_for_count(const std::filesystem::path& path, const std::string& text, int n,
                    std::chrono::seconds timeout) {
    return eventually([&] { return count(read_text(path), text) >= n; }, timeout, 50ms);
}

struct Outcome {
    // Stays -1 when the program hung or crashed, which matches none of the exit codes the tests
    // expect (0, 1 and 2).
    int code = -1;
    std::string out;
    std::string err;
};

class SecondStart : public ::testing::Test {
  protected:
    // Lies under the temporary folder because environment() points APPDATA there. Building the
    // path creates nothing, which lets tests check that a run left no data folder.
    std::filesystem::path data() const { return dir / "Quorvel"; }
    std::filesystem::path log() const { return data() / "logs" / "activity.log"; }

    // The program on the offscreen platform, as the instance the others meet.
    QProcessEnvironment environment(bool display) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", QString::fromStdString(dir.path().string()));
        if (display) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            // Opening a window would abort on the X11 platform without a display.
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.insert("QT_QPA_PLATFORM", "xcb");
        }
        return env;
    }

    // Starts the long-running program and returns once its session is restored. The log outlives a
    // program, so `starts` is the total over all starts on this data folder, not just this one. A
    // failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test too.
    void start_instance(QProcess& program, int starts) {
        program.setProcessEnvironment(environment(true));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QUORVEL_EXE, {});
        ASSERT_TRUE(program.waitForStarted(30000));
        ASSERT_TRUE(wait_for_count(log(), "Session restored:", starts, 60s)) << read_text(log());
    }

    // Runs a short-lived start to its end and collects its output. By default it has no display,
    // so a start that tried to open a window would fail. After 30 seconds it is killed and waited
    // for, and the untouched Outcome with code -1 is returned.
    Outcome run(const QStringList& args, bool display = false) const {
        QProcess program;
        program.setProcessEnvironment(environment(display));
        program.start(QUORVEL_EXE, args);
        Outcome r;
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished();
            return r;
        }
        r.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        r.out = program.readAllStandardOutput().toStdString();
        r.err = program.readAllStandardError().toStdString();
        return r;
    }

    // Exit code 0 after SIGTERM means the program caught the signal and closed in its normal way.
    void end_instance(QProcess& program) {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 0);
    }

    TempDir dir;
};

TEST_F(SecondStart, ListCommandsPrintsEveryNameWithoutADisplay) {
    const Outcome r = run({"--list-commands"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string expected;
    // The comparison is exact: one name per line, in the order of all_command_names(), with a
    // newline after the last one too.
    for (const std::string& name : all_command_names()) expected += name + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(data()));
}

// Exit code 2 means the arguments themselves are wrong, 1 that the command is valid but no program
// is there to run it. The last two cases also show that case is ignored and the message gives the
// name in its standard form: "key:Q" is reported as "key:q".
TEST_F(SecondStart, WithNoProgramRunningACommandIsCheckedAndNothingStarts) {
    struct Case {
        QStringList args;
        int code;
        std::string err;
    } cases[] = {
        {{"--command", "Jump Around"},
         2,
         "quorvel: \"Jump Around\" is not a command. quorvel --list-commands lists them.\n"},
        {{"--command", ""}, 2, "quorvel: \"\" is not a command."},
        {{"--command"}, 2, "quorvel: --command needs one command name."},
        {{"--command", "Stop Music", "key:q"}, 2, "quorvel: --command needs one command name."},
        {{"--command", "stop music"},
         1,
         "quorvel: Quorvel is not running, so \"Stop Music\" was not run. Start Quorvel first.\n"},
        {{"--command", "key:Q"}, 1, "so \"key:q\" was not run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        // A substring is enough, so a case may list just the telling part of the message.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(data())) << "the data folder was made";
    }
}

TEST_F(SecondStart, HandsOverToTheRunningProgramAndEnds) {
    QProcess instance;
    ASSERT_NO_FATAL_FAILURE(start_instance(instance, 1));

    // An unknown name is refused before the running program hears of it.
    const Outcome unknown = run({"--command", "Toggle Loops"});
    EXPECT_EQ(unknown.code, 2);

    // Without a command: the window comes to the front.
    const Outcome again = run({}, true);
    EXPECT_EQ(again.code, 0) << again.err;
    ASSERT_TRUE(wait_for_count(log(), "Started again: window brought to the front", 1, 30s))
        << read_text(log());

    // A command, run no display needed.
    const Outcome stop = run({"--command", "Emergency Stop"});
    EXPECT_EQ(stop.code, 0) << stop.err;
    EXPECT_EQ(stop.err, "");
    ASSERT_TRUE(wait_for_count(log(), "Command from outside: Emergency Stop", 1, 30s))
        << read_text(log());

    // Ended before the final counts, so the log is complete and a command run twice would show.
    // The waits above prove only that each line appeared at least once.
    ASSERT_NO_FATAL_FAILURE(end_instance(instance));
    const std::string text = read_text(log());
    // One, although the program was launched four times: the starts that hand over or are refused
    // do not log this line.
    EXPECT_EQ(count(text, "Application started"), 1) << text;
    EXPECT_EQ(count(text, "Started again"), 1) << text;
    EXPECT_EQ(count(text, "EMERGENCY STOP: all audio stopped"), 1) << text;
    EXPECT_EQ(count(text, "Command from outside"), 1) << text;
    EXPECT_EQ(count(text, "Application closed cleanly."), 1) << text;
    // A clean exit removes the lock, unlike the SIGKILL in the next test.
    EXPECT_FALSE(std::filesystem::exists(instance_lock_path(data())));
}

TEST_F(SecondStart, AKilledProgramsLockAndSocketDoNotBlockTheNextStart) {
    QProcess killed;
    ASSERT_NO_FATAL_FAILURE(start_instance(killed, 1));
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(30000));
    // What it left behind.
    ASSERT_TRUE(std::filesystem::exists(instance_lock_path(data())));
    QString socket = instance_socket_name(data());
    // Qt puts a local socket whose name is not an absolute path into the temporary folder, so the
    // same is done here to find the file.
    if (!QDir::isAbsolutePath(socket)) socket = QDir::tempPath() + u'/' + socket;
    ASSERT_TRUE(std::filesystem::exists(socket.toStdString()));

    QProcess next;
    // Waits for the second "Session restored:" line. With 1, the line left by the killed program
    // would satisfy the wait before the new one was ready.
    ASSERT_NO_FATAL_FAILURE(start_instance(next, 2));
    const Outcome stop = run({"--command", "Emergency Stop"});
    EXPECT_EQ(stop.code, 0) << stop.err;
    ASSERT_TRUE(wait_for_count(log(), "Command from outside: Emergency Stop", 1, 30s))
        << read_text(log());
    ASSERT_NO_FATAL_FAILURE(end_instance(next));
    const std::string text = read_text(log());
    // Two real starts share this log, while the command reached only the second program and ran
    // once.
    EXPECT_EQ(count(text, "Application started"), 2) << text;
    EXPECT_EQ(count(text, "EMERGENCY STOP: all audio stopped"), 1) << text;
}

}  // namespace
}  // namespace quorvel::test
