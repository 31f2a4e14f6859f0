/*
 * Appends stamped lines to one log file, moves that file aside once it has grown past the limit,
 * and reads the last lines back. Writing, rotating and reading share `_lock`, so `tail` cannot
 * open the file halfway through a rotation. What is read goes through the UTF-8 repair first and
 * the line splitter second, so the splitter can match multi-byte line ends byte by byte.
 */
#include "activity_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "atomic_file.h"
#include "local_time.h"
#include "paths.h"

namespace quorvel {

std::string local_timestamp() {
    return format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
}

ActivityLog::ActivityLog(std::optional<std::filesystem::path> log_path) {
    _path = log_path ? *log_path : app_data_dir() / "logs" / "activity.log";
    std::error_code ec;
    // A folder that cannot be made only means that lines are lost, never that start-up fails.
    std::filesystem::create_directories(_path.parent_path(), ec);
}

std::filesystem::path ActivityLog::rotated_path() const {
    std::filesystem::path rotated = _path;
    rotated.replace_extension(".log.1");
    return rotated;
}

void ActivityLog::write(std::string_view message) {
    try {
        std::string line = "[" + local_timestamp() + "] ";
        line.append(message);
#ifdef _WIN32
        line += "\r\n";
#else
        line += "\n";
#endif
        std::lock_guard guard(_lock);
        std::error_code ec;
        // The size is checked before the append, so the file may pass the limit by its last line,
        // and a file of exactly 524288 bytes stays. `!ec` is needed because a failed size query
        // returns the largest possible value. The rename replaces the previous rotated file; if it
        // fails, the line is still appended to the current one.
        if (std::filesystem::exists(_path, ec) &&
            std::filesystem::file_size(_path, ec) > MAX_LOG_BYTES && !ec) {
            std::filesystem::rename(_path, rotated_path(), ec);
        }
#ifdef _WIN32
        FILE* f = _wfopen(_path.c_str(), L"ab");
#else
        FILE* f = std::fopen(_path.c_str(), "ab");
#endif
        if (!f) return;
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    } catch (...) {
        // The log never fails its caller.
    }
}

std::vector<std::string> ActivityLog::tail(std::size_t max_lines) {
    std::string bytes;
    {
        std::lock_guard guard(_lock);
        if (!read_whole_file(_path, bytes)) return {};
    }
    std::vector<std::string> lines = split_lines(sanitize_utf8(bytes));
    // With 700 lines and a limit of 500 the first 200 go; a limit of 0 leaves none.
    if (lines.size() > max_lines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(max_lines));
    return lines;
}

std::string sanitize_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;  // bounds of the second byte
        // Stray continuation bytes, C0, C1 and F5 upwards match no branch and keep `len` at 0,
        // since none of them can begin a character.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // The narrower second-byte bounds refuse overlong forms, here and for F0; the one for
            // F4 refuses anything above U+10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        std::size_t good = 0;  // bytes of a valid prefix, so a broken sequence is one U+FFFD
        if (len) {
            good = 1;
            while (good < len && i + good < n) {
                unsigned char b = s[i + good];
                unsigned low = good == 1 ? lo : 0x80, high = good == 1 ? hi : 0xBF;
                if (b < low || b > high) break;
                ++good;
            }
        }
        if (len && good == len) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // E2 82 41 gives `good` 2: one U+FFFD, then 41 is read afresh as "A". A byte that
            // cannot begin a character has `good` 0, and the step of 1 keeps the loop moving.
            i += good ? good : 1;
        }
    }
    return out;
}

std::vector<std::string> split_lines(std::string_view t) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t i = 0;
    bool pending = false;  // text (possibly empty) since the last break
    while (i < t.size()) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        std::size_t brk = 0;
        if (c == '\r') {
            brk = (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
        } else if (c == '\n' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E) {
            brk = 1;
        } else if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) {
            brk = 2;
        } else if (c == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(t[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(t[i + 2]) == 0xA9)) {
            brk = 3;
        }
        if (brk) {
            lines.push_back(std::move(current));
            current.clear();
            pending = false;
            i += brk;
        } else {
            current += t[i];
            pending = true;
            ++i;
        }
    }
    // Text that ends with a break adds no empty last line: "a\n" gives one line, while "a\n\nb"
    // gives three with the middle one empty.
    if (pending) lines.push_back(std::move(current));
    return lines;
}

}  // namespace quorvel
