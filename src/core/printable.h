#pragma once
// Text bound for a log line: every control character (line ends included) written as \xNN, so
// that nothing from outside, a file name say, can start a line of its own.
#include <cstdio>
#include <string>
#include <string_view>

namespace quorvel {

inline std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace quorvel
