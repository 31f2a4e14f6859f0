// OSC from other programs on this computer, through liblo's own tools as pad software would send
// it: oscsend fires a slot and runs commands in the real window, oscdump hears the answer to a
// state query, and what is malformed or unknown changes nothing.
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QUdpSocket>

#include "core/osc_request.h"
#include "text_file.h"
#include "ui/capabilities/remote_control/osc_listener.h"
#include "ui/capabilities/remote_control/remote_control.h"
#include "ui/controllers/music_deck.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// A UDP port nobody listens on now.
quint16 free_port() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

class OscControl : public ::testing::Test {
  protected:
    void SetUp() override {
        port = free_port();
        ASSERT_NE(port, 0);
        rig = std::make_unique<WindowRig>([this](WindowRig& r) {
            r.config.set(keys::control::osc, true);
            r.config.set(keys::control::osc_port, int(port));
            r.slots_setting({{"q", write_tone(r.dir / "horn.wav").string()}});
            r.add_tracks({"Opener"}, 30.0);
        });
        ASSERT_NE(rig->window->capability<RemoteControl>().osc(), nullptr);
        ASSERT_TRUE(rig->window->capability<RemoteControl>().osc()->listening());
        ASSERT_EQ(rig->window->capability<RemoteControl>().osc()->port(), port);
        rig->wait_until_ready();
        rig->said.clear();
    }
    void TearDown() override { rig.reset(); }

    // Runs liblo's oscsend against the window's port while the window answers.
    void oscsend(const QStringList& message) {
        QProcess tool;
        tool.start(QStringLiteral("oscsend"),
                   QStringList{QStringLiteral("localhost"), QString::number(port)} + message);
        ASSERT_TRUE(tool.waitForStarted(10000));
        ASSERT_TRUE(
            eventually_processing([&] { return tool.state() == QProcess::NotRunning; }, 20s))
            << message.join(' ').toStdString();
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    std::size_t effects() const { return internals(*rig->engine)._sfx_voice_count(); }

    quint16 port = 0;
    std::unique_ptr<WindowRig> rig;
};

TEST_F(OscControl, KeyAndCommandPathsRunTheTablesCommandsAndStatusIsAnsweredToThePortAsked) {
    oscsend({"/quorvel/key", "s", "q"});
    EXPECT_TRUE(eventually_processing([&] { return effects() == 1; }));

    rig->window->focus_workspace(Region::music_list);
    rig->config.set(keys::control::outside_all, true);  // more than sound commands
    oscsend({"/quorvel/command", "s", "Play Selected Track"});
    EXPECT_TRUE(eventually_processing([&] { return rig->said.contains("Playing: Opener."); }));

    // oscdump listens where the answer is asked to go, and prints it as a line.
    const quint16 reply = free_port();
    QProcess dump;
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(reply)});
    ASSERT_TRUE(dump.waitForStarted(10000));
    QString heard;
    // oscdump may not listen yet when the first query goes out: ask until it hears.
    ASSERT_TRUE(eventually_processing(
        [&] {
            oscsend({"/quorvel/status", "i", QString::number(reply)});
            heard += QString::fromUtf8(dump.readAllStandardOutput());
            return heard.contains("/quorvel/status");
        },
        20s));
    dump.kill();
    dump.waitForFinished(10000);
    // [time tag] /quorvel/status ssfs "playing" "Opener" 29.9… "q"
    const QString line = heard.section('\n', 0, 0);
    const QStringList fields =
        line.mid(line.indexOf("/quorvel/status")).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(fields.size(), 6) << heard.toStdString();
    EXPECT_EQ(fields[1], "ssfs");
    EXPECT_EQ(fields[2], "\"playing\"");
    EXPECT_EQ(fields[3], "\"Opener\"");
    EXPECT_GT(fields[4].toDouble(), 25.0);
    EXPECT_LE(fields[4].toDouble(), 30.0);
    EXPECT_EQ(fields[5], "\"q\"");
}

TEST_F(OscControl, WrongTypesHugeStringsUnknownNamesAndPathsChangeNothing) {
    const QStringList refused[] = {
        {"/quorvel/key", "i", "5"},
        {"/quorvel/key", "s", QString(5000, 'q')},
        {"/quorvel/key", "s", "nosuchkey"},
        {"/quorvel/command", "s", "Format Hard Disk"},
        {"/quorvel/command", "sss", "Stop Music", "q", "r"},
        {"/quorvel/command"},
        {"/quorvel/keys", "s", "q"},
        {"/quorvel/status", "f", "1.5"},
    };
    for (const QStringList& message : refused) ASSERT_NO_FATAL_FAILURE(oscsend(message));
    // Then one that is taken, after the others in the socket's queue: once it has run, they
    // have been read, and it is the first thing that happened.
    oscsend({"/quorvel/key", "s", "q"});
    EXPECT_TRUE(eventually_processing([&] { return effects() == 1; }));
    EXPECT_FALSE(rig->engine->is_playing());
    EXPECT_TRUE(rig->said.isEmpty()) << rig->said.join('\n').toStdString();
}

// The answers a sender gets on its own port: ok, or why not.
TEST_F(OscControl, TheSenderHearsWhetherItsCommandWasTaken) {
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    const auto ask = [&](std::string_view path, const std::vector<OscValue>& values) {
        const auto datagram = osc_message(path, values);
        sender.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                             static_cast<qint64>(datagram.size()), QHostAddress::LocalHost, port);
        QByteArray answer;
        eventually_processing(
            [&] {
                if (!sender.hasPendingDatagrams()) return false;
                answer.resize(static_cast<qsizetype>(sender.pendingDatagramSize()));
                sender.readDatagram(answer.data(), answer.size());
                return true;
            },
            10s);
        return answer;
    };
    EXPECT_TRUE(ask(OSC_KEY_PATH, {std::string("q")}).startsWith("/quorvel/ok"));
    const QByteArray unknown = ask(OSC_COMMAND_PATH, {std::string("Nonsense")});
    EXPECT_TRUE(unknown.startsWith("/quorvel/refused")) << unknown.toStdString();
    EXPECT_TRUE(unknown.contains("unknown command"));
    EXPECT_TRUE(ask(OSC_KEY_PATH, {1.0f}).contains("wrong arguments"));
    const QByteArray status = ask(OSC_STATUS_PATH, {});
    EXPECT_TRUE(status.startsWith("/quorvel/status")) << status.toStdString();
    EXPECT_TRUE(status.contains("stopped"));
}

// Any local process could send Exit once OSC was on, and the show ended. Now other programs run
// sound commands only: Exit, a dialog and the rest are refused and the show goes on.
TEST_F(OscControl, ALocalSenderCannotEndTheShowOrOpenAWindow) {
    rig->window->focus_workspace(Region::music_list);
    rig->window->commands().run(CommandId::play_selected);
    ASSERT_TRUE(rig->engine->is_playing());
    for (const char* name : {"Exit", "Settings: Audio", "Remove Selected Track from List"})
        ASSERT_NO_FATAL_FAILURE(oscsend({"/quorvel/command", "s", name}));
    oscsend({"/quorvel/key", "s", "q"});  // read after the others: once it sounds, they were read
    EXPECT_TRUE(eventually_processing([&] { return effects() == 1; }));
    EXPECT_TRUE(rig->window->isVisible());
    EXPECT_TRUE(rig->engine->is_playing());
    EXPECT_EQ(rig->library.tracks().size(), 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    int refused = 0;
    for (const std::string& line : rig->log.tail(20))
        refused += line.find("Command from outside not allowed: ") != std::string::npos;
    EXPECT_EQ(refused, 3);
}

// A flood is read at a bounded rate: what is past the rate is dropped unread and counted once.
TEST_F(OscControl, AFloodIsBoundedAndCountedOnce) {
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    const auto datagram = osc_message(OSC_STATUS_PATH, {});
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        sender.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                             static_cast<qint64>(datagram.size()), QHostAddress::LocalHost, port);
    }
    int answers = 0;
    const auto dropped_line = [&] {
        for (const std::string& line : rig->log.tail(20))
            if (line.find("] OSC: ") != std::string::npos &&
                line.ends_with(" messages dropped (more than 100 a second)"))
                return true;
        return false;
    };
    ASSERT_TRUE(eventually_processing(
        [&] {
            while (sender.hasPendingDatagrams()) {
                sender.receiveDatagram();
                ++answers;
            }
            return dropped_line();
        },
        20s));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(answers, OscListener::MAX_PER_SECOND * static_cast<int>(std::ceil(seconds) + 1));
    EXPECT_GE(answers, OscListener::MAX_PER_SECOND);
    EXPECT_TRUE(rig->window->isVisible());
}

// Listening on every network, a sender on another computer must carry the pairing code; this
// computer's own senders need none. The code is made once, kept, spoken and shown in Settings.
TEST_F(OscControl, FromTheNetworkOnlyAPairedSenderIsTaken) {
    QHostAddress outside_address;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) outside_address = a;
    if (outside_address.isNull()) GTEST_SKIP() << "no network address besides loopback here";
    rig->config.set(keys::control::osc_address, std::string("0.0.0.0"));
    rig->window->capability<RemoteControl>().apply();
    ASSERT_TRUE(eventually_processing(
        [&] { return !rig->window->capability<RemoteControl>().pairing_code().empty(); }));
    const std::string code = rig->window->capability<RemoteControl>().pairing_code();
    EXPECT_EQ(code.size(), 10u);
    EXPECT_TRUE(eventually_processing([&] {
        return rig->said.contains("OSC from other computers needs the pairing code " +
                                  RemoteControl::spoken_code(code) + ".");
    }));
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(outside_address, 0));
    const auto ask = [&](const std::vector<OscValue>& values) {
        const auto datagram = osc_message(OSC_KEY_PATH, values);
        sender.writeDatagram(reinterpret_cast<const char*>(datagram.data()),
                             static_cast<qint64>(datagram.size()), outside_address, port);
        QByteArray answer;
        eventually_processing(
            [&] {
                if (!sender.hasPendingDatagrams()) return false;
                answer = sender.receiveDatagram().data();
                return true;
            },
            10s);
        return answer;
    };
    EXPECT_TRUE(ask({std::string("q")}).contains("not paired"));
    EXPECT_TRUE(ask({std::string("q"), std::string("0000000000")}).contains("not paired"));
    EXPECT_EQ(effects(), 0u);
    EXPECT_TRUE(ask({std::string("q"), code}).startsWith("/quorvel/ok"));
    EXPECT_TRUE(eventually_processing([&] { return effects() == 1; }));
    // Kept where the stream password is: not in the settings file.
    EXPECT_EQ(read_text(rig->dir / "config.json").find(code), std::string::npos);
}

}  // namespace
}  // namespace quorvel::test
