#pragma once
// One running program per user and data folder. The running program holds a lock file in the data
// folder (a crashed one's lock is stale at once: its process is gone) and listens on a local socket
// that only the same user can open. Another start hands its request over that socket and ends.
// Wire form, one line of at most MAX_REQUEST_BYTES: "show" or "command <name>"; the answer is "ok"
// or "refused <why>". Free functions: any thread; CommandServer: see there.
#include <QByteArray>
#include <QString>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "ui/commands/commands.h"

class QLockFile;
class QObject;

namespace quorvel {

// What another start asks of the running program.
struct OutsideRequest {
    enum class Kind : std::uint8_t { show, command };
    Kind kind = Kind::show;
    RoutedKey command{CommandId::swallow, {}};  // for Kind::command
    bool operator==(const OutsideRequest&) const = default;
};

inline constexpr qsizetype MAX_REQUEST_BYTES = 256;

QByteArray request_bytes(const OutsideRequest& request);
// One request line without its line end; nothing for anything but a well-formed request for a
// command of the table.
std::optional<OutsideRequest> parse_request(const QByteArray& line);

// The socket's name, from the user and the data folder: in the user's runtime folder where the
// desktop gives one and it is the user's alone, else in "run" in the data folder (made with
// access for the user alone when `make_folder`). Empty where no such folder can be had: nothing
// then listens.
QString instance_socket_name(const std::filesystem::path& data_dir, bool make_folder = false);

// Whether the process at the other end of a local socket runs as this user (SO_PEERCRED).
bool peer_is_this_user(qintptr descriptor);
std::filesystem::path instance_lock_path(const std::filesystem::path& data_dir);

struct HandOverResult {
    enum class Outcome : std::uint8_t { accepted, refused, no_instance };
    Outcome outcome = Outcome::no_instance;
    QString reason;  // why it was refused
};

// Hands a request to the program listening on `socket_name`; waits at most `timeout` for it.
HandOverResult hand_over(const QString& socket_name, const OutsideRequest& request,
                         std::chrono::milliseconds timeout);

enum class Claim : std::uint8_t {
    first,        // this process is the one instance (or no lock can be made in the folder)
    handed_over,  // the running instance took the request
    refused,      // the running instance refused it (`reason`)
    not_running,  // nobody runs there (only asked when `may_start` is false)
    no_answer,    // someone holds the lock but never answered
};
struct ClaimResult {
    Claim claim = Claim::first;
    QString reason;
};

// Tries the running instance first, then the lock (taken and kept in `lock` when `may_start`,
// only probed otherwise), again and again while a starting instance holds the lock but does not
// listen yet, until `patience` has passed.
ClaimResult claim_instance(const std::filesystem::path& data_dir, const OutsideRequest& request,
                           bool may_start, QLockFile& lock, std::chrono::milliseconds patience);

// Listens on its own thread. Each connection sends one request and gets its answer; a request is
// checked there (length, form, a known command) and only a valid one reaches `deliver`, through a
// queued call on the thread of `receiver`. Made and stopped on one thread.
class CommandServer {
  public:
    using Deliver = std::function<void(const OutsideRequest&)>;
    CommandServer(QObject& receiver, Deliver deliver);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Removes a socket a crashed instance left under that name (so call it only while holding the
    // instance lock) and listens; false with the reason when it cannot.
    bool listen(const QString& socket_name, QString* error = nullptr);
    void stop();

    // How long a connection may take to send its request.
    static constexpr int REQUEST_TIMEOUT_MS = 2000;

  private:
    class Worker;
    QThread _thread;
    Worker* _worker = nullptr;  // lives on _thread; deleted when it finishes
};

}  // namespace quorvel
