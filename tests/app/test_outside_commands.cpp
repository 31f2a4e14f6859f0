// Requests from another start: the socket refuses anything but one short, well-formed request for
// a command of the table, and what it takes runs on the interface thread, once, when the window
// is ready, and not while a dialog is open unless it only starts or stops sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <thread>

#include "app/instance.h"
#include "app/outside_commands.h"
#include "core/activity_log.h"
#include "temp_dir.h"
#include "text_file.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using C = CommandId;

OutsideRequest command(C id, std::string slot = {}) {
    return {OutsideRequest::Kind::command, RoutedKey{id, std::move(slot)}};
}

TEST(OutsideRequests, OnlyAShortWellFormedRequestForAKnownCommandIsTaken) {
    const std::pair<QByteArray, std::optional<OutsideRequest>> cases[] = {
        {"show", OutsideRequest{}},
        {"command Toggle Loop", command(C::toggle_loop)},
        {"command key:q", command(C::trigger_slot, "q")},
        {"command emergency stop", command(C::emergency_stop)},
        {"", std::nullopt},
        {"show ", std::nullopt},
        {"Show", std::nullopt},
        {"command", std::nullopt},
        {"command ", std::nullopt},
        {"command  Toggle Loop", std::nullopt},
        {"command Toggle Loop\r", std::nullopt},
        {"command Jump Around", std::nullopt},
        {QByteArray("command Exit\0x", 14), std::nullopt},
        {"command " + QByteArray(300, 'a'), std::nullopt},
        {"key:q", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line.left(40).toStdString());
        EXPECT_EQ(parse_request(line), expected);
    }
    // What a start sends reads back as what it meant.
    for (const OutsideRequest& r : {OutsideRequest{}, command(C::toggle_pause),
                                    command(C::settings_audio), command(C::trigger_slot, "m")}) {
        const QByteArray bytes = request_bytes(r);
        ASSERT_TRUE(bytes.endsWith('\n'));
        EXPECT_EQ(parse_request(bytes.chopped(1)), r) << bytes.toStdString();
    }
}

class Outside : public ::testing::Test {
  protected:
    Outside() {
        QObject::connect(&announcer, &Announcer::announced,
                         [this](const QString& text) { said << text; });
        registry.bind(C::toggle_loop, [this] {
            ran << "loop";
            on_ui_thread = on_ui_thread && QThread::currentThread() == qApp->thread();
        });
        registry.bind(C::settings_audio, [this] { ran << "settings"; });
        registry.bind_slots([this](std::string_view slot) {
            ran << "slot " + QString::fromStdString(std::string(slot));
        });
    }

    void attach() {
        outside.attach({&registry, &announcer, &log, [this] { ++fronts; },
                        [this] { return dialog_open; }, [this] { return all_allowed; }});
    }

    template <typename Condition>
    bool wait(Condition condition) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    TempDir dir;
    ActivityLog log{dir / "activity.log"};
    Announcer announcer;
    CommandRegistry registry;
    OutsideCommands outside;
    QStringList said;
    QStringList ran;
    int fronts = 0;
    bool dialog_open = false;
    bool all_allowed = true;  // widened, unless a test says otherwise
    bool on_ui_thread = true;
};

TEST_F(Outside, RequestsWaitForTheReadyWindowAndRunOnceEach) {
    outside.take(OutsideRequest{});
    outside.take(command(C::toggle_loop));
    attach();
    outside.take(command(C::trigger_slot, "q"));
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(fronts, 0);
    outside.set_ready();
    EXPECT_EQ(ran, QStringList({"loop", "slot q"}));
    EXPECT_EQ(fronts, 1);
    EXPECT_EQ(said, QStringList({"Quorvel is already running."}));
    outside.set_ready();  // nothing runs twice
    EXPECT_EQ(ran.size(), 2);
}

TEST_F(Outside, WhileADialogIsOpenOnlySoundCommandsRun) {
    attach();
    outside.set_ready();
    dialog_open = true;
    outside.take(command(C::trigger_slot, "w"));
    outside.take(command(C::toggle_loop));
    EXPECT_EQ(ran, QStringList({"slot w"}));
    EXPECT_EQ(said, QStringList({"Toggle Loop was not run: a dialog is open."}));
    dialog_open = false;
    outside.take(command(C::toggle_loop));
    EXPECT_EQ(ran, QStringList({"slot w", "loop"}));
}

// Other programs run sound commands; more only when the performer widened it; never a window
// (a dialog, a menu, Exit's question), widened or not.
TEST_F(Outside, OnlyWhatThePerformerAllowedRunsAndNeverAWindow) {
    bool exited = false;
    registry.bind(C::exit, [&] { exited = true; });
    registry.bind(C::emergency_stop, [this] { ran << "stop"; });
    attach();
    outside.set_ready();
    all_allowed = false;
    for (const auto& door : {OutsideCommands::Door::osc, OutsideCommands::Door::second_start}) {
        outside.take(command(C::exit), door);
        outside.take(command(C::settings_audio), door);
        outside.take(command(C::toggle_loop), door);
        outside.take(command(C::emergency_stop), door);
        outside.take(command(C::trigger_slot, "q"), door);
    }
    EXPECT_EQ(ran, QStringList({"stop", "slot q", "stop", "slot q"}));
    EXPECT_EQ(said.count("Exit was not run: other programs may not run it."), 2);
    EXPECT_EQ(said.count("Toggle Loop was not run: other programs may not run it."), 2);
    all_allowed = true;
    ran.clear();
    outside.take(command(C::toggle_loop), OutsideCommands::Door::osc);
    outside.take(command(C::exit), OutsideCommands::Door::osc);
    outside.take(command(C::settings_audio), OutsideCommands::Door::osc);
    EXPECT_EQ(ran, QStringList({"loop"}));
    EXPECT_FALSE(exited);
    EXPECT_TRUE(log.tail().back().ends_with("Command from outside not allowed: Settings: Audio"));
}

TEST_F(Outside, MediaKeysAreRefusedWholeWhileADialogIsOpen) {
    bool paused = false;
    registry.bind(C::toggle_pause, [&] { paused = !paused; });
    attach();
    outside.set_ready();
    dialog_open = true;
    outside.take(command(C::toggle_pause), OutsideCommands::Door::media_keys);
    EXPECT_FALSE(paused);  // a sound command, and still refused
    EXPECT_EQ(said, QStringList({"Play/Pause was not run: a dialog is open."}));
    EXPECT_TRUE(
        log.tail().back().ends_with("Media key not run while a dialog is open: Play/Pause"));
    dialog_open = false;
    outside.take(command(C::toggle_pause), OutsideCommands::Door::media_keys);
    EXPECT_TRUE(paused);
    EXPECT_TRUE(log.tail().back().ends_with("Media key: Play/Pause"));
}

TEST_F(Outside, TheSocketRunsWhatItTakesOnTheInterfaceThreadAndRefusesTheRest) {
    attach();
    outside.set_ready();
    CommandServer server(outside, [this](const OutsideRequest& r) { outside.take(r); });
    const QString name = QStringLiteral("quorvel-test-%1").arg(QCoreApplication::applicationPid());
    QString error;
    ASSERT_TRUE(server.listen(name, &error)) << error.toStdString();

    // A start hands over from a thread of its own while this one runs the event loop.
    HandOverResult handed;
    std::thread start([&] { handed = hand_over(name, command(C::toggle_loop), 10s); });
    ASSERT_TRUE(wait([&] { return !ran.isEmpty(); }));
    start.join();
    EXPECT_EQ(handed.outcome, HandOverResult::Outcome::accepted);
    EXPECT_EQ(ran, QStringList({"loop"}));
    EXPECT_TRUE(on_ui_thread);

    // Raw bytes as anything on the machine could send them.
    const std::pair<QByteArray, QByteArray> bad[] = {
        {"command Jump Around\n", "refused unknown request\n"},
        {"command Toggle Loop\r\n", "refused unknown request\n"},
        {"fire everything\n", "refused unknown request\n"},
        {QByteArray(MAX_REQUEST_BYTES + 50, 'x'), "refused too long\n"},
        {"command " + QByteArray(MAX_REQUEST_BYTES, 'a') + "\n", "refused too long\n"},
    };
    for (const auto& [bytes, answer] : bad) {
        SCOPED_TRACE(bytes.left(30).toStdString());
        QByteArray got;
        std::thread client([&, bytes = bytes] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(5000)) return;
            socket.write(bytes);
            socket.waitForBytesWritten(5000);
            while (!got.contains('\n') && socket.waitForReadyRead(5000)) got += socket.readAll();
        });
        client.join();
        EXPECT_EQ(got, answer);
    }
    // A silent connection is dropped and does not hold up the next one.
    std::thread silent([&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        socket.waitForConnected(5000);
        socket.waitForDisconnected(CommandServer::REQUEST_TIMEOUT_MS * 3);
    });
    std::thread next([&] { handed = hand_over(name, command(C::trigger_slot, "e"), 10s); });
    ASSERT_TRUE(wait([&] { return ran.size() == 2; }));
    next.join();
    silent.join();
    EXPECT_EQ(handed.outcome, HandOverResult::Outcome::accepted);
    QApplication::processEvents();
    EXPECT_EQ(ran, QStringList({"loop", "slot e"}));
    server.stop();
}

// The socket's name lies only in a folder of this user's alone: a runtime folder anyone can write
// to (a shared temporary folder) is passed over for one in the data folder, made for the user.
TEST(InstanceSocket, LivesOnlyInAFolderOfTheUsersOwn) {
    TempDir dir;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/tmp");
    const QString name = instance_socket_name(dir.path(), true);
    qputenv("XDG_RUNTIME_DIR", saved);
    const auto folder = std::filesystem::path(name.toStdString()).parent_path();
    EXPECT_EQ(folder, dir / "run");
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

// Another user listening where a start looks for the program (a name taken first in a shared
// folder) gets nothing: the start sees that the socket is not its user's and sends no request.
TEST(InstanceSocket, AListenerOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const QString path = QString::fromStdString((dir / "squatted").string());
    const QString heard = QString::fromStdString((dir / "heard").string());
    QProcess squatter;
    squatter.start("setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                    "import os, socket, sys\n"
                    "s = socket.socket(socket.AF_UNIX)\n"
                    "s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o777); s.listen(1)\n"
                    "print('ready', flush=True)\n"
                    "c, _ = s.accept(); c.settimeout(5)\n"
                    "try:\n    c.sendall(b'ok\\n'); data = c.recv(256)\n"
                    "except OSError:\n    data = b''\n"
                    "open(sys.argv[2], 'wb').write(b'got:' + data)\n",
                    path, heard});
    const bool ready = squatter.waitForReadyRead(10000);
    ASSERT_TRUE(ready) << squatter.readAllStandardError().toStdString();
    const HandOverResult handed = hand_over(path, command(C::stop_music), 5s);
    EXPECT_EQ(handed.outcome, HandOverResult::Outcome::refused);
    EXPECT_EQ(handed.reason, "the socket is not ours");
    EXPECT_TRUE(squatter.waitForFinished(10000));
    EXPECT_EQ(read_text(dir / "heard"), "got:")  // not one byte of the request
        << squatter.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace quorvel::test
