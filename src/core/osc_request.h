#pragma once
// What an OSC datagram asks of the program, checked before anything acts on it. OSC arrives over
// UDP from any program on the machine (or the network, when the user chose so), so a datagram is
// taken only in the exact forms below and everything else is refused without effect:
//   /quorvel/command ,s NAME     a command of the table, by the name --list-commands prints
//   /quorvel/key ,s LABEL        a slot key ("q")
//   /quorvel/status              the state, answered to the sender
//   /quorvel/status ,i PORT      the same, answered to the sender's host on PORT (for senders
//                                that do not listen on the port they send from)
// Each form may carry one more string last: the pairing secret, which a listener on the network
// asks of every message ("/quorvel/command ,ss NAME SECRET", "/quorvel/status ,s SECRET").
// The OSC coding itself is liblo's. No Qt; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

inline constexpr std::string_view OSC_COMMAND_PATH = "/quorvel/command";
inline constexpr std::string_view OSC_KEY_PATH = "/quorvel/key";
inline constexpr std::string_view OSC_STATUS_PATH = "/quorvel/status";
// Answers: "/quorvel/ok" after a command was taken, "/quorvel/refused ,s WHY" otherwise.
inline constexpr std::string_view OSC_OK_PATH = "/quorvel/ok";
inline constexpr std::string_view OSC_REFUSED_PATH = "/quorvel/refused";

// Longest name or label taken; a command name is far shorter.
inline constexpr std::size_t OSC_MAX_ARGUMENT = 256;

struct OscRequest {
    enum class Kind : std::uint8_t { command, key, status };
    Kind kind = Kind::status;
    std::string argument;          // the command name or the slot label
    std::uint16_t reply_port = 0;  // status only: 0 answers the sender's own port
    std::string secret;            // the pairing secret carried, empty when none
    bool operator==(const OscRequest&) const = default;
};

struct OscParse {
    std::optional<OscRequest> request;
    // Why a datagram for one of our paths was refused; empty when it was not meant for us (an
    // unknown path or no OSC at all), which is not answered.
    std::string refused;
};

OscParse parse_osc(std::span<const std::byte> datagram);

// One OSC argument of an answer.
using OscValue = std::variant<std::string, float, std::int32_t>;
// The datagram of a message to `path` with `values`; empty when liblo cannot make it.
std::vector<std::byte> osc_message(std::string_view path, const std::vector<OscValue>& values);

}  // namespace quorvel
