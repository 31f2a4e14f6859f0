/*
 * Receives OSC messages over UDP, runs the commands they name and answers the sender. Each
 * datagram passes the rate limit, the parser and the pairing check in that order before a status
 * is given or a command is looked up. Commands are queued to the event loop and not run inside the
 * read loop. Refusals, confirmations and status replies all leave through _answer().
 */
#include "osc_listener.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QTimer>
#include <span>

#include "core/osc_request.h"

namespace quorvel {

namespace {

// The byte array copies the data, so a temporary vector may be passed.
QByteArray bytes(const std::vector<std::byte>& datagram) {
    return {reinterpret_cast<const char*>(datagram.data()),
            static_cast<qsizetype>(datagram.size())};
}

QByteArray refused(const std::string& why) {
    return bytes(osc_message(OSC_REFUSED_PATH, {why}));
}

}  // namespace

OscListener::OscListener(Run run, Read read, QObject* parent)
    : QObject(parent), _run(std::move(run)), _read(std::move(read)) {
    connect(&_socket, &QUdpSocket::readyRead, this, [this] { _read_datagrams(); });
}

bool OscListener::listen(const QHostAddress& address, quint16 port, QString* error) {
    // A bound socket cannot be bound again, so listen() can be called anew to change the address
    // or port. When the new bind fails, the listener stays closed.
    close();
    // Exclusive: no other program may share the port and read what is meant for this one.
    if (_socket.bind(address, port, QAbstractSocket::DontShareAddress)) return true;
    if (error) *error = _socket.errorString();
    return false;
}

void OscListener::close() {
    _socket.close();
}

bool OscListener::listening() const {
    return _socket.state() == QAbstractSocket::BoundState;
}

// After listening on port 0 this is the port the system picked.
quint16 OscListener::port() const {
    return _socket.localPort();
}

QByteArray OscListener::status_datagram(const State& state) {
    const NowPlaying& now = state.now;
    const std::string playing = !now.playing ? "stopped" : now.paused ? "paused" : "playing";
    // -1 stands for an unknown time left, since the message has a float in that place either way.
    const float left = static_cast<float>(now.time_left().value_or(-1.0));
    return bytes(osc_message(OSC_STATUS_PATH, {playing, now.title.toStdString(), left,
                                               state.sounding.join(u' ').toStdString()}));
}

bool OscListener::_paired(const QHostAddress& from, const std::string& carried) const {
    // Without a secret set, or from this same machine, none is asked for.
    if (_secret.empty() || from.isLoopback()) return true;
    // Compared in full whatever differs first, so the time taken tells nothing of the secret.
    if (carried.size() != _secret.size()) return false;
    unsigned char differs = 0;
    // The equal lengths checked above keep the index in range. One differing bit stays set in
    // `differs` to the end.
    for (std::size_t i = 0; i < carried.size(); ++i)
        differs |= static_cast<unsigned char>(carried[i] ^ _secret[i]);
    return differs == 0;
}

void OscListener::_read_datagrams() {
    // Takes everything waiting, because readyRead is not signalled again for datagrams left
    // unread.
    while (_socket.hasPendingDatagrams()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // With a window begun at 5000, a message at 5999 still counts in it and one at 6000 opens
        // the next. The wall clock can be set back; that opens a new window too, or the old count
        // would hold until the clock caught up.
        if (now - _window_start_ms >= 1000 || now < _window_start_ms) {
            _window_start_ms = now;
            _in_window = 0;
        }
        if (_in_window >= MAX_PER_SECOND) {
            // A flood: dropped unread, and told once when its second is over.
            _socket.receiveDatagram(0);
            // The first drop alone starts the timer; later ones only count. Three drops within the
            // second give one report of 3.
            if (_dropped++ == 0) {
                QTimer::singleShot(1000, this, [this] {
                    if (_dropped_report) _dropped_report(_dropped);
                    _dropped = 0;
                });
            }
            continue;
        }
        ++_in_window;
        const QNetworkDatagram datagram = _socket.receiveDatagram();
        const QByteArray data = datagram.data();
        const OscParse parse =
            parse_osc(std::span(reinterpret_cast<const std::byte*>(data.constData()),
                                static_cast<std::size_t>(data.size())));
        const QHostAddress from = datagram.senderAddress();
        const auto from_port = static_cast<quint16>(datagram.senderPort());
        if (!parse.request) {
            // A datagram the parser rejects without a reason gets no answer.
            if (!parse.refused.empty()) _answer(from, from_port, refused(parse.refused));
            continue;
        }
        const OscRequest& request = *parse.request;
        // Comes before the kinds are told apart, so a status needs the pairing as much as a
        // command does.
        if (!_paired(from, request.secret)) {
            _answer(from, from_port, refused("not paired"));
            continue;
        }
        if (request.kind == OscRequest::Kind::status) {
            // A sender that listens on another port than it sends from can name it; 0 means the
            // reply goes back where the message came from.
            _answer(from, request.reply_port != 0 ? request.reply_port : from_port,
                    status_datagram(_read()));
            continue;
        }
        // A key request carries just the slot, so the prefix is added to give the name the command
        // lookup knows.
        const std::string name = request.kind == OscRequest::Kind::key
                                     ? std::string(SLOT_NAME_PREFIX) + request.argument
                                     : request.argument;
        const std::optional<RoutedKey> command = command_from_name(name);
        if (!command) {
            _answer(from, from_port, refused("unknown command"));
            continue;
        }
        // Run once this read is over: a command that waits (a question, a slow disk) must not
        // hold up the socket.
        QMetaObject::invokeMethod(
            this, [this, routed = *command] { _run(routed); }, Qt::QueuedConnection);
        // Confirms that the command was recognised and queued; it is sent before the command runs
        // and says nothing of its result.
        _answer(from, from_port, bytes(osc_message(OSC_OK_PATH, {})));
    }
}

void OscListener::_answer(const QHostAddress& to, quint16 port, const QByteArray& datagram) {
    if (port == 0 || datagram.isEmpty()) return;
    _socket.writeDatagram(datagram, to, port);
}

}  // namespace quorvel
