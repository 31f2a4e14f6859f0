#pragma once
// Commands and state over OSC (UDP), for pad software and show controllers on this computer or,
// when the user chose so, on the network. A datagram is checked (core/osc_request.h) and only a
// command of the table or a slot key goes on, to `run`; the sender is answered "/quorvel/ok" or
// "/quorvel/refused ,s WHY". A state query is answered at once with
// "/quorvel/status ,ssfs STATE TITLE SECONDS_LEFT SLOTS": STATE is "playing", "paused" or
// "stopped", SECONDS_LEFT is -1 when the length is unknown, SLOTS the sounding slot labels, space
// separated. Datagrams for other paths are not answered.
// Listening beyond this computer, every datagram from another computer must carry the pairing
// secret (the last argument) or it is refused ("not paired"). At most MAX_PER_SECOND datagrams
// are read in a second; the rest are dropped unread and counted once. A command is handed to
// `run` after the datagram is read, never inside the read, so the socket keeps reading whatever
// the command does.
// UI thread only: the socket's datagrams arrive through the event loop, so a command reaches the
// command table on the thread that owns it.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <functional>
#include <string>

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
    // Told once after a second in which datagrams were dropped, with how many.
    using Dropped = std::function<void(int)>;

    static constexpr int MAX_PER_SECOND = 100;

    OscListener(Run run, Read read, QObject* parent = nullptr);

    // Listens on `address` and `port` (0: any free port); false with the reason when it cannot.
    bool listen(const QHostAddress& address, quint16 port, QString* error = nullptr);
    void close();
    bool listening() const;
    // The secret datagrams from other computers must carry; empty: none is asked (this computer
    // only).
    void set_pairing(std::string secret) { _secret = std::move(secret); }
    void on_dropped(Dropped report) { _dropped_report = std::move(report); }
    quint16 port() const;

    // The answer to a state query, as sent.
    static QByteArray status_datagram(const State& state);

  private:
    void _read_datagrams();
    void _answer(const QHostAddress& to, quint16 port, const QByteArray& datagram);

    bool _paired(const QHostAddress& from, const std::string& carried) const;

    Run _run;
    Read _read;
    Dropped _dropped_report;
    std::string _secret;
    QUdpSocket _socket;
    qint64 _window_start_ms = 0;
    int _in_window = 0;
    int _dropped = 0;
};

}  // namespace quorvel
