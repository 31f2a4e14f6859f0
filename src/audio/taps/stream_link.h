#pragma once
// StreamLink: what a stream's connection attempts and losses mean to the performer. It decides
// which sentence each event earns (said once, not at every retry) and whether trying again makes
// sense: a refused password will not cure itself, a server that is down may come back.
// Thread use: one thread (the streamer's); it holds no lock.
#include <optional>
#include <string>

namespace quorvel {

class StreamLink {
  public:
    enum class Attempt { connected, refused_password, untrusted, failed };

    static constexpr const char* LOST = "The stream was lost. Reconnecting.";
    static constexpr const char* AGAIN = "Streaming again.";
    static constexpr const char* REFUSED = "The server refused the password.";
    static constexpr const char* UNTRUSTED =
        "The server's certificate is not trusted. The password was not sent.";
    static constexpr const char* ENDED = "Stream ended.";

    explicit StreamLink(std::string server) : _server(std::move(server)) {}

    // The outcome of one attempt to connect; returns the sentence it earns, if any.
    std::optional<std::string> attempted(Attempt outcome);
    // The connection broke while sending.
    std::optional<std::string> lost();

    bool connected() const { return _connected; }
    // False once retrying is pointless (the password was refused, the certificate untrusted).
    bool worth_retrying() const { return !_refused; }

  private:
    std::string _server;
    bool _connected = false;
    bool _ever_connected = false;
    bool _told_unreachable = false;
    bool _refused = false;
};

}  // namespace quorvel
