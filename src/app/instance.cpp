/*
 * Lets a new start find the running instance of the same user and data folder and hand it a
 * request over a local socket. claim_instance derives the socket name, tries hand_over, and turns
 * to the lock file only when nobody took the request. On the receiving side, CommandServer keeps
 * its Worker on a separate thread, where each connection sends one line, gets one answer and is
 * closed; accepted requests are queued to the receiver's thread. Both ends check the other's user
 * before trusting a byte. Listening removes any socket already under the name, so a start must win
 * the claim before it listens.
 */
#include "instance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace quorvel {

namespace {

constexpr QByteArrayView SHOW = "show";
// The trailing space separates the word from the name, so "commandX" does not match.
constexpr QByteArrayView COMMAND = "command ";

// Goes through UTF-8 so that the text does not depend on the locale or code page.
QString folder_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data()),
                             static_cast<qsizetype>(text.size()));
}

QString current_user() {
#ifdef _WIN32
    return qEnvironmentVariable("USERDOMAIN") + u'\\' + qEnvironmentVariable("USERNAME");
#else
    return QString::number(::getuid());
#endif
}

#ifndef _WIN32
// A folder only this user can enter: the user's own, and no one else's way in (no group or other
// bits, not a link someone else placed).
bool private_folder(const fs::path& folder) {
    // lstat looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0700 & 077 is 0 and
    // passes; 0750 leaves 050 and fails.
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}
#endif

}  // namespace

// Asks the system who owns the other end of the connection; a failed query counts as another user.
bool peer_is_this_user(qintptr descriptor) {
#if defined(__linux__)
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
#elif defined(_WIN32)
    // The pipe's access list lets no other user connect (QLocalServer::UserAccessOption).
    (void)descriptor;
    return true;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(static_cast<int>(descriptor), &uid, &gid) == 0 && uid == ::getuid();
#endif
}

QByteArray request_bytes(const OutsideRequest& request) {
    if (request.kind == OutsideRequest::Kind::show) return SHOW.toByteArray() + '\n';
    return COMMAND.toByteArray() + QByteArray::fromStdString(command_name(request.command)) + '\n';
}

// Expects the line without its newline. "show" must be the whole line, and a command counts only
// if command_from_name knows its name.
std::optional<OutsideRequest> parse_request(const QByteArray& line) {
    if (line.size() > MAX_REQUEST_BYTES) return std::nullopt;
    if (line == SHOW) return OutsideRequest{};
    if (!line.startsWith(COMMAND)) return std::nullopt;
    const QByteArray name = line.mid(COMMAND.size());
    auto routed = command_from_name(std::string_view(name.constData(), name.size()));
    if (!routed) return std::nullopt;
    return OutsideRequest{OutsideRequest::Kind::command, std::move(*routed)};
}

// Both sides must arrive at the same name independently, so it depends only on the user and the
// resolved folder. The hash is cut to 24 hex digits (96 bits), giving 32 characters with the
// prefix, because Unix socket paths have a short length limit. An empty result means no private
// folder was found: hand_over then reaches nobody and listen reports an error.
QString instance_socket_name(const fs::path& data_dir, bool make_folder) {
    std::error_code error;
    // Resolves links and relative parts, so different spellings of one folder give one name, even
    // if its last parts do not exist yet.
    fs::path folder = fs::weakly_canonical(data_dir, error);
    if (error) folder = fs::absolute(data_dir, error).lexically_normal();
    const QByteArray key = (current_user() + u'\n' + folder_text(folder)).toUtf8();
    const QString name =
        QStringLiteral("quorvel-") +
        QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
#ifndef _WIN32
    // Only in a folder that belongs to the user alone, so nobody else can take the name first:
    // the runtime folder the desktop gives, else one of our own in the data folder (never the
    // shared temporary folder).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && private_folder(runtime.toStdString())) return runtime + u'/' + name;
    const fs::path own = data_dir / "run";
    if (make_folder) {
        fs::create_directories(own, error);
        // New folders follow the umask: 022 would give 0755, which private_folder rejects. Errors
        // here are left to that check below.
        fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace, error);
    } else if (!fs::exists(own, error)) {
        // Nothing can listen in a folder that is not there; asking makes nothing.
        return folder_text(fs::absolute(own, error) / name.toStdString());
    }
    if (private_folder(own)) return folder_text(fs::absolute(own, error) / name.toStdString());
    return {};
#else
    return name;
#endif
}

fs::path instance_lock_path(const fs::path& data_dir) {
    return data_dir / "instance.lock";
}

// An empty result means the request did not get through, and claim_instance goes on to the lock. A
// refusal ends its loop.
HandOverResult hand_over(const QString& socket_name, const OutsideRequest& request,
                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // All waits share one deadline: if connecting takes 1500 of 2000 ms, 500 remain. The floor of
    // 1 matters because Qt takes -1 as waiting without limit.
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
        return static_cast<int>(std::max<long long>(ms, 1));
    };
    if (socket_name.isEmpty()) return {};
    QLocalSocket socket;
    socket.connectToServer(socket_name);
    if (!socket.waitForConnected(left())) return {};
    // Whoever listens there must be this user: another one would take every start and say "ok".
    if (!peer_is_this_user(socket.socketDescriptor())) {
        socket.abort();
        return {HandOverResult::Outcome::refused, QStringLiteral("the socket is not ours")};
    }
    socket.write(request_bytes(request));
    if (!socket.waitForBytesWritten(left())) return {};
    QByteArray answer;
    // The answer may arrive in pieces; the size cap stops a peer that never sends a newline.
    while (!answer.contains('\n') && answer.size() <= MAX_REQUEST_BYTES) {
        if (!socket.waitForReadyRead(left())) break;
        answer += socket.readAll();
    }
    answer = answer.left(answer.indexOf('\n'));
    if (answer == "ok") return {HandOverResult::Outcome::accepted, {}};
    if (answer.startsWith("refused ")) {
        // Skips the 8 characters of "refused ", so "refused too long" gives "too long".
        return {HandOverResult::Outcome::refused, QString::fromUtf8(answer.mid(8))};
    }
    // The request was already sent, so silence is a refusal rather than a reason to retry: the
    // other side may have acted on it.
    return {HandOverResult::Outcome::refused, QStringLiteral("no answer")};
}

// On Claim::first the lock, if one could be made, is still held and the caller must keep it; with
// may_start false it is released again. One full round runs however small the patience is.
ClaimResult claim_instance(const fs::path& data_dir, const OutsideRequest& request, bool may_start,
                           QLockFile& lock, std::chrono::milliseconds patience) {
    const QString name = instance_socket_name(data_dir);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The lock is held for the whole run: only a dead holder makes it stale, never its age.
    lock.setStaleLockTime(0);
    for (;;) {
        const HandOverResult handed = hand_over(name, request, std::chrono::seconds(2));
        if (handed.outcome == HandOverResult::Outcome::accepted) return {Claim::handed_over, {}};
        if (handed.outcome == HandOverResult::Outcome::refused) {
            return {Claim::refused, handed.reason};
        }
        if (lock.tryLock(0)) {
            if (may_start) return {Claim::first, {}};
            lock.unlock();
            return {Claim::not_running, {}};
        }
        if (lock.error() != QLockFile::LockFailedError) {
            // No lock can be made in the folder (it is missing or read-only): nobody else can have
            // made one either.
            return {may_start ? Claim::first : Claim::not_running, {}};
        }
        if (std::chrono::steady_clock::now() > deadline) return {Claim::no_answer, {}};
        // A starting instance holds the lock and listens in a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// ---- the server ----

class CommandServer::Worker : public QObject {
  public:
    Worker(QObject& receiver, Deliver deliver)
        : _receiver(receiver), _deliver(std::move(deliver)) {}

    bool listen(const QString& name, QString* error) {
        if (name.isEmpty()) {
            if (error) *error = QStringLiteral("no folder of this user's own for the socket");
            return false;
        }
        // Made here and not in the constructor, because listen runs on the worker's thread and the
        // server must belong to it.
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        // On Unix a crashed instance leaves its socket file behind, and listening would fail on
        // it.
        QLocalServer::removeServer(name);
        if (!_server->listen(name)) {
            if (error) *error = _server->errorString();
            return false;
        }
        connect(_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = _server->nextPendingConnection()) _serve(socket);
        });
        return true;
    }

    void stop() {
        if (_server) _server->close();
    }

  private:
    void _serve(QLocalSocket* socket) {
        socket->setParent(this);
        if (!peer_is_this_user(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // The one extra byte lets _read tell a line that is too long from one at the limit.
        socket->setReadBufferSize(MAX_REQUEST_BYTES + 1);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        // Covers the whole exchange, since arriving data does not restart it. The abort leads to
        // disconnected, which deletes the socket and this timer.
        timer->start(REQUEST_TIMEOUT_MS);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { _read(socket); });
    }

    // Runs once per arriving piece and keeps an unfinished line in a property of the socket. A
    // kept buffer holds at most MAX_REQUEST_BYTES, so there is always room to read at least one
    // more byte. A line of exactly that length still passes once its newline comes.
    void _read(QLocalSocket* socket) {
        QByteArray buffer = socket->property("buffer").toByteArray();
        buffer += socket->read(MAX_REQUEST_BYTES + 1 - buffer.size());
        const qsizetype end = buffer.indexOf('\n');
        if (end < 0 && buffer.size() <= MAX_REQUEST_BYTES) {
            socket->setProperty("buffer", buffer);
            return;
        }
        if (end < 0) {
            _answer(socket, "refused too long\n");
            return;
        }
        const auto request = parse_request(buffer.left(end));
        if (!request) {
            _answer(socket, "refused unknown request\n");
            return;
        }
        // "ok" means understood and queued, not carried out. The queued call holds its own copies
        // and runs on the receiver's thread.
        _answer(socket, "ok\n");
        QMetaObject::invokeMethod(
            &_receiver, [deliver = _deliver, r = *request] { deliver(r); }, Qt::QueuedConnection);
    }

    static void _answer(QLocalSocket* socket, const QByteArray& answer) {
        // Stops reading first, so anything after the first line is ignored. Disconnecting still
        // lets the pending answer go out.
        disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        socket->write(answer);
        socket->disconnectFromServer();
    }

    QObject& _receiver;
    Deliver _deliver;
    QLocalServer* _server = nullptr;  // child
};

// The worker has no parent, since an object with one cannot change threads; the thread's finished
// signal deletes it instead.
CommandServer::CommandServer(QObject& receiver, Deliver deliver)
    : _worker(new Worker(receiver, std::move(deliver))) {
    _thread.setObjectName(QStringLiteral("command socket"));
    _worker->moveToThread(&_thread);
    QObject::connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start();
}

CommandServer::~CommandServer() {
    stop();
}

bool CommandServer::listen(const QString& socket_name, QString* error) {
    bool ok = false;
    QString why;
    // Waits for the worker, so capturing locals by reference is fine. Call it before stop() and
    // never from the worker's own thread, where it would deadlock.
    QMetaObject::invokeMethod(
        _worker, [&] { ok = _worker->listen(socket_name, &why); }, Qt::BlockingQueuedConnection);
    if (error) *error = why;
    return ok;
}

void CommandServer::stop() {
    // Makes a second call harmless, including the destructor's: once the thread has finished, the
    // worker is gone and must not be touched.
    if (!_thread.isRunning()) return;
    QMetaObject::invokeMethod(
        _worker, [this] { _worker->stop(); }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
}

}  // namespace quorvel
