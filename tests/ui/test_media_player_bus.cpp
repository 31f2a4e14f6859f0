// The program as a desktop media player: `playerctl`, as the media keys and the desktop's player
// widgets do, drives the real window over a private session bus started for the test.
#include <QProcess>
#include <QProcessEnvironment>

#include "ui/capabilities/remote_control/media_player_bus.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// A session bus of the test's own; stopped when the test ends.
class PrivateBus {
  public:
    PrivateBus() {
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (_daemon.waitForStarted(10000) && _daemon.waitForReadyRead(10000)) {
            address = QString::fromUtf8(_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        _daemon.kill();
        _daemon.waitForFinished(10000);
    }
    QString address;

  private:
    QProcess _daemon;
};

class MediaKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon gave no address";
        // Read when the program first connects, which is when the window offers the player.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        rig = std::make_unique<WindowRig>([](WindowRig& r) {
            r.add_tracks({"Opener", "Closer"});
            r.config.set(keys::control::media_keys, true);  // off unless switched on
        });
    }
    void TearDown() override { rig.reset(); }

    // What playerctl prints for the program's player, while the window answers the bus.
    QString playerctl(const QStringList& args) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("playerctl"),
                   QStringList{QStringLiteral("--player=quorvel")} + args);
        EXPECT_TRUE(tool.waitForStarted(10000));
        EXPECT_TRUE(
            eventually_processing([&] { return tool.state() == QProcess::NotRunning; }, 20s))
            << args.join(' ').toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    bool said(const QString& sentence) {
        return eventually_processing([&] { return rig->said.contains(sentence); }, 10s);
    }

    PrivateBus bus;
    std::unique_ptr<WindowRig> rig;
};

TEST_F(MediaKeys, PlayPauseStopAndNextRunTheDecksCommandsAndTheTitleIsShown) {
    rig->window->focus_workspace(Region::music_list);
    EXPECT_EQ(playerctl({"status"}), "Stopped");

    playerctl({"play"});  // the selected track, as Enter plays it
    EXPECT_TRUE(said("Playing: Opener."));
    EXPECT_EQ(playerctl({"metadata", "title"}), "Opener");
    EXPECT_EQ(playerctl({"status"}), "Playing");

    playerctl({"pause"});
    EXPECT_TRUE(eventually_processing([&] { return rig->engine->status().paused; }));
    EXPECT_EQ(playerctl({"status"}), "Paused");
    playerctl({"play-pause"});
    EXPECT_TRUE(eventually_processing([&] { return !rig->engine->status().paused; }));

    // Next plays the next queued track now; with nothing queued it says so.
    rig->library.next_queue_add(rig->library.tracks()[1].path);
    playerctl({"next"});
    EXPECT_TRUE(said("Playing: Closer."));
    EXPECT_EQ(playerctl({"metadata", "title"}), "Closer");
    playerctl({"next"});
    EXPECT_TRUE(said("Nothing queued."));

    playerctl({"stop"});
    EXPECT_TRUE(eventually_processing([&] { return !rig->engine->is_playing(); }));
    EXPECT_EQ(playerctl({"status"}), "Stopped");
}

}  // namespace
}  // namespace quorvel::test
