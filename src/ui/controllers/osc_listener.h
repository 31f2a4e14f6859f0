#pragma once
// Commands and state over OSC (UDP), for pad software and show controllers on this computer or,
// when the user chose so, on the network. A datagram is checked (core/osc_request.h) and only a
// command of the table or a slot key goes on, to `run`; the sender is answered "/quorvel/ok" or
// "/quorvel/refused ,s WHY". A state query is answered at once with
// "/quorvel/status ,ssfs STATE TITLE SECONDS_LEFT SLOTS": STATE is "playing", "paused" or
// "stopped", SECONDS_LEFT is -1 when the length is unknown, SLOTS the sounding slot labels, space
// separated. Datagrams for other paths are not answered.
// UI thread only: the socket's datagrams arrive through the event loop, so a command reaches the
// command table on the thread that owns it.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <functional>

#include "ui/commands/commands.h"
#include "ui/controllers/now_playing.h"

namespace quorvel {

class OscListener : public QObject {
  public:
    struct State {
        NowPlaying now;
        QStringList sounding;  // the slot labels of the effects playing, once each
    };
    using Run = std::function<void(const RoutedKey&)>;
    using Read = std::function<State()>;

    // The settings' defaults: this computer only, on a port OSC programs commonly send to.
    static constexpr const char* DEFAULT_ADDRESS = "127.0.0.1";
    static constexpr int DEFAULT_PORT = 9000;

    OscListener(Run run, Read read, QObject* parent = nullptr);

    // Listens on `address` and `port` (0: any free port); false with the reason when it cannot.
    bool listen(const QHostAddress& address, quint16 port, QString* error = nullptr);
    void close();
    bool listening() const;
    quint16 port() const;

    // The answer to a state query, as sent.
    static QByteArray status_datagram(const State& state);

  private:
    void _read_datagrams();
    void _answer(const QHostAddress& to, quint16 port, const QByteArray& datagram);

    Run _run;
    Read _read;
    QUdpSocket _socket;
};

}  // namespace quorvel
