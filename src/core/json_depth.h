#pragma once
// A nesting limit for JSON read from files and the network. The JSON library parses deep
// documents fine but copies, compares and writes them by recursion, so a value nested a few
// hundred thousand levels deep overflows the stack wherever it is later touched. Readers check
// the text first and treat a document past the limit as damaged.
#include <cstddef>
#include <string_view>

namespace quorvel {

// Settings, the library and the update manifest nest a handful of levels; nothing the program
// writes comes near this.
inline constexpr std::size_t JSON_MAX_DEPTH = 128;

// True when no array or object in `text` lies more than `max_depth` levels deep. Brackets inside
// strings do not count. The text need not be valid JSON: the parser still judges that.
inline bool json_depth_within(std::string_view text,
                              std::size_t max_depth = JSON_MAX_DEPTH) noexcept {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace quorvel
