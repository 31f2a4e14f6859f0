// OSC from other programs on this computer, through liblo's own tools as pad software would send
// it: oscsend fires a slot and runs commands in the real window, oscdump hears the answer to a
// state query, and what is malformed or unknown changes nothing.
#include <QProcess>
#include <QUdpSocket>

#include "core/osc_request.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/osc_listener.h"
#include "ui/controllers/remote_control.h"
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
        ASSERT_NE(rig->window->remote().osc(), nullptr);
        ASSERT_TRUE(rig->window->remote().osc()->listening());
        ASSERT_EQ(rig->window->remote().osc()->port(), port);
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
        ASSERT_TRUE(process_until([&] { return tool.state() == QProcess::NotRunning; }, 20s))
            << message.join(' ').toStdString();
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    std::size_t effects() const { return internals(*rig->engine)._sfx_voice_count(); }

    quint16 port = 0;
    std::unique_ptr<WindowRig> rig;
};

TEST_F(OscControl, KeyAndCommandPathsRunTheTablesCommandsAndStatusIsAnsweredToThePortAsked) {
    oscsend({"/quorvel/key", "s", "q"});
    EXPECT_TRUE(process_until([&] { return effects() == 1; }));

    rig->window->focus_workspace(Region::music_list);
    oscsend({"/quorvel/command", "s", "Play Selected Track"});
    EXPECT_TRUE(process_until([&] { return rig->said.contains("Playing: Opener."); }));

    // oscdump listens where the answer is asked to go, and prints it as a line.
    const quint16 reply = free_port();
    QProcess dump;
    dump.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(reply)});
    ASSERT_TRUE(dump.waitForStarted(10000));
    QString heard;
    // oscdump may not listen yet when the first query goes out: ask until it hears.
    ASSERT_TRUE(process_until(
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
        {"/quorvel/command", "ss", "Stop Music", "q"},
        {"/quorvel/command"},
        {"/quorvel/keys", "s", "q"},
        {"/quorvel/status", "f", "1.5"},
    };
    for (const QStringList& message : refused) ASSERT_NO_FATAL_FAILURE(oscsend(message));
    // Then one that is taken, after the others in the socket's queue: once it has run, they
    // have been read, and it is the first thing that happened.
    oscsend({"/quorvel/key", "s", "q"});
    EXPECT_TRUE(process_until([&] { return effects() == 1; }));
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
        process_until(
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

}  // namespace
}  // namespace quorvel::test
