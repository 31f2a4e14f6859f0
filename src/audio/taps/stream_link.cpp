#include "audio/taps/stream_link.h"

namespace quorvel {

std::optional<std::string> StreamLink::attempted(Attempt outcome) {
    switch (outcome) {
        case Attempt::connected: {
            _connected = true;
            _told_unreachable = false;
            const bool first = !_ever_connected;
            _ever_connected = true;
            if (first) return "Streaming to " + _server + ".";
            return std::string(AGAIN);
        }
        case Attempt::refused_password:
            _connected = false;
            _refused = true;
            return std::string(REFUSED);
        case Attempt::untrusted:
            // Someone else may be answering for the server: no retry hands them the password.
            _connected = false;
            _refused = true;
            return std::string(UNTRUSTED);
        case Attempt::failed:
            _connected = false;
            // After a loss the performer already knows we are reconnecting; before the first
            // connection they hear once that the server is not there.
            if (_ever_connected || _told_unreachable) return std::nullopt;
            _told_unreachable = true;
            return "Cannot reach " + _server + ". Trying again.";
    }
    return std::nullopt;
}

std::optional<std::string> StreamLink::lost() {
    if (!_connected) return std::nullopt;
    _connected = false;
    return std::string(LOST);
}

}  // namespace quorvel
