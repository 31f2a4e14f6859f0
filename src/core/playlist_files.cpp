/*
 * Reads M3U, PLS and XSPF playlists into one flat list of absolute paths, and writes such a list
 * in one of these formats. A read goes through one Reader, which loads a bounded amount of text,
 * picks the parser by file extension and hands entries to a shared step that decodes, checks and
 * resolves them. An entry that itself names a playlist is read recursively in place, so the item
 * list, skip counters, chain of open playlists and include byte budget serve the whole tree.
 * Writing resolves the items first, builds the full text in memory and touches the disk last.
 */
#include "core/playlist_files.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/atomic_file.h"
#include "core/windows_path.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr const char* CANNOT_WRITE = "The playlist cannot be written.";

// ---- text helpers -----------------------------------------------------------------------

char ascii_lower(char c) {
    // Only A to Z change, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
    // through untouched.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool is_control(char c) {
    // Plain char may be signed. Without the cast the bytes of UTF-8 letters, 0x80 and above, could
    // be negative, compare below 0x20 and count as control characters.
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), is_control);
}

std::string_view trim(std::string_view text) {
    // Line ends are not in the set because for_each_line has already cut them off. Text made only
    // of blanks gives an empty view.
    constexpr std::string_view blanks = " \t";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Titles end up in one line of a file or one row of the screen: no control characters.
std::string clean_title(std::string_view title) {
    std::string out(title);
    // One byte is replaced by one space, so the length stays the same. A title "A\nB" becomes "A
    // B"; left alone, its second half would become a line of its own in an M3U or PLS file.
    std::replace_if(out.begin(), out.end(), is_control, ' ');
    return out;
}

std::optional<double> number_from(std::string_view text) {
    text = trim(text);
    // from_chars accepts a minus sign but no plus sign, so a leading '+' is taken off by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "215" gives 215, while "3:35" stops at the colon and gives
    // nothing. An empty text, or a lone '+', gives nothing too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan"; neither is a usable length.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Negative means unknown in all three formats.
std::optional<double> seconds_from(std::string_view text, double scale = 1.0) {
    auto value = number_from(text);
    // The -1 that the M3U and PLS writers put for an unknown length comes back here as nothing.
    // `scale` is the number of units in a second: XSPF passes 1000, so "215000" gives 215.0.
    if (!value || *value < 0) return std::nullopt;
    return *value / scale;
}

// Whole units of a known duration, or -1 for an unknown one.
long long whole(const std::optional<double>& seconds, double scale = 1.0) {
    // The 1e15 ceiling keeps llround within the range of long long. With the default scale 214.6
    // gives 215; with scale 1000 it gives 214600.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds * scale > 1e15) return -1;
    return std::llround(*seconds * scale);
}

std::string utf8_of(const fs::path& path) {
    // u8string gives UTF-8 on every platform, while string() on Windows would go through the
    // system code page. The bytes are copied because char8_t text is a separate type from
    // std::string.
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path path_from_utf8(std::string_view text) {
    // Building the path from char8_t text tells the library that the bytes are UTF-8; from plain
    // char, Windows would read them in the system code page.
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string size_text(std::uintmax_t bytes) {
    constexpr std::uintmax_t kb = 1024, mb = kb * kb;
    // A larger unit is used only when it divides evenly, so the limit shown to the user is exact:
    // 1048576 gives "1 MB", 2048 gives "2 KB" and 1536 stays "1536 bytes".
    if (bytes >= mb && bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
    if (bytes >= kb && bytes % kb == 0) return std::to_string(bytes / kb) + " KB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Calls `take(line)` for every line, whatever its line end (LF, CR LF or a lone CR).
template <class Take>
void for_each_line(std::string_view text, Take take) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        take(text.substr(pos, end - pos));
        // Only one character is stepped over, so CR LF yields an extra empty line: "a\r\nb" gives
        // "a", "" and "b". The callers therefore have to ignore empty lines and must not count
        // lines with this.
        pos = end + 1;
    }
}

// ---- URIs -------------------------------------------------------------------------------

// The scheme of an absolute URI ("http" of "http://..."). One letter before ':' is a drive.
std::optional<std::string_view> scheme_of(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') {
            // "C:\x" has its colon at index 1 and is left to be read as a path, while "http:" has
            // it at index 4.
            if (i < 2) return std::nullopt;
            return text.substr(0, i);
        }
        // A character that no scheme may hold ends the search, so in "./a:b.mp3" or "my song:
        // live.mp3" the colon belongs to a file name. "Live:Song.mp3" does read as the scheme
        // "Live", which is why line_for puts "./" before such names.
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') break;
    }
    return std::nullopt;
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = ascii_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A '%' that does not start a valid escape is kept as it is, as other readers do.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must lie inside the text. "%41" gives "A", while "100%" and "%zz" are
        // copied as they stand. The result can hold control characters, so take() checks for them
        // after decoding, not before.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Works byte by byte, so a two-byte UTF-8 letter such as 0xC3 0xA9 becomes "%C3%A9". '/'
        // stays because it separates names; ':' and '#' are encoded, which keeps a relative XSPF
        // location from reading as a scheme or a fragment.
        if (is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            c == '/') {
            out += c;
        } else {
            auto b = static_cast<unsigned char>(c);
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
    }
    return out;
}

// The local path a file URI names, still to be resolved; nothing when it names another host.
std::optional<std::string> path_of_file_uri(std::string_view uri, PathRule rule) {
    // The caller has already matched the scheme "file" in any letter case, so the first five
    // characters can be dropped unseen.
    std::string_view rest = uri.substr(5);  // after "file:"
    std::string path;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        std::string_view tail = slash == std::string_view::npos ? "" : rest.substr(slash);
        if (!host.empty() && !iequals(host, "localhost")) {
            if (rule != PathRule::windows) return std::nullopt;
            return "\\\\" + percent_decode(host) + percent_decode(tail);  // a share
        }
        path = percent_decode(tail);
    } else if (rest.starts_with("/")) {
        path = percent_decode(rest);
    } else {
        // "file:song.mp3", with no slash after the scheme, is not taken as a path.
        return std::nullopt;
    }
    // "file:///C:/x" carries the drive after the slash.
    if (rule == PathRule::windows && path.size() >= 3 && path[0] == '/' &&
        is_drive_letter(std::string_view(path).substr(1)))
        path.erase(0, 1);
    if (path.empty()) return std::nullopt;
    return path;
}

// ---- lexical paths ----------------------------------------------------------------------

std::vector<std::string_view> names_of(std::string_view text, char sep) {
    // The names are views into `text`, so the text must outlive them. Empty names and "." vanish,
    // which collapses doubled separators: "/a//./b/../c" gives "a" and "c".
    std::vector<std::string_view> names;
    std::size_t pos = 0;
    // The comparison includes the end of the text so that the last name, which no separator
    // follows, goes through the same steps; it adds nothing when it is empty.
    while (pos <= text.size()) {
        std::size_t end = text.find(sep, pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view name = text.substr(pos, end - pos);
        if (name == "..") {
            if (!names.empty()) names.pop_back();  // nothing lies above the root
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        pos = end + 1;
    }
    return names;
}

std::string joined(std::string root, const std::vector<std::string_view>& names, char sep) {
    // `root` is expected to bring its own trailing separator, or to be empty, since none is put
    // before the first name.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) root += sep;
        root.append(names[i]);
    }
    return root;
}

// `text` made absolute against the absolute, normalised `base` folder and normalised, purely
// by its text. Nothing when the text names no file.
std::optional<std::string> resolve(std::string_view text, std::string_view base, PathRule rule) {
    // A NUL would cut the path short wherever it is handed on as a C string.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    if (rule == PathRule::posix) {
        // A relative text is put behind the base and the ".." are worked off afterwards: base
        // "/m/lists" with "../a.mp3" gives "/m/lists/../a.mp3" and then "/m/a.mp3".
        std::string full = text.front() == '/' ? std::string(text) : std::string(base) + "/";
        if (text.front() != '/') full.append(text);
        return joined("/", names_of(full, '/'), '/');
    }
    WindowsParts p = split_windows(std::string(text));
    std::string full;
    const bool unc = p.drive.starts_with("\\\\");
    // A share, or a drive followed by a root, is complete by itself and the base plays no part.
    if (unc || (!p.drive.empty() && p.rooted())) {
        full = p.drive + p.rest;
    } else {
        WindowsParts b = split_windows(std::string(base));
        if (p.drive.empty() && p.rooted()) {
            // "\music\a.mp3" names no drive and takes that of the base folder.
            full = b.drive + p.rest;
        } else if (p.drive.empty() || iequals(p.drive, b.drive)) {
            // Covers a plain relative text and one such as "C:a.mp3" on the base's own drive. Both
            // continue from the base folder: with base "C:\lists", either "a.mp3" or "C:a.mp3"
            // gives "C:\lists\a.mp3".
            full = std::string(base) + "\\" + p.rest;
        } else {
            full = p.drive + "\\" + p.rest;  // another drive's current folder is unknown
        }
    }
    WindowsParts f = split_windows(std::move(full));
    return joined(f.drive + "\\", names_of(f.rest, '\\'), '\\');
}

bool is_absolute_text(std::string_view text, PathRule rule) {
    if (rule == PathRule::posix) return text.starts_with('/');
    WindowsParts p = split_windows(std::string(text));
    return p.drive.starts_with("\\\\") || (!p.drive.empty() && p.rooted());
}

// `path` relative to `folder` (both absolute and normalised), '/' between names; nothing when
// they lie on different drives or shares.
std::optional<std::string> relative_text(std::string_view path, std::string_view folder,
                                         PathRule rule) {
    std::string path_root, folder_root;
    std::vector<std::string_view> path_names, folder_names;
    WindowsParts p, f;
    if (rule == PathRule::posix) {
        path_names = names_of(path, '/');
        folder_names = names_of(folder, '/');
    } else {
        // `p` and `f` are declared outside this block because the names gathered below are views
        // into their `rest`, used until the end of the function.
        p = split_windows(std::string(path));
        f = split_windows(std::string(folder));
        // With a drive on one side only there is no common root to climb to.
        if (p.drive.empty() != f.drive.empty()) return std::nullopt;
        if (!p.drive.empty() && !same_file(p.drive + "\\", f.drive + "\\", rule))
            return std::nullopt;
        path_names = names_of(p.rest, '\\');
        folder_names = names_of(f.rest, '\\');
    }
    auto same_name = [rule](std::string_view a, std::string_view b) {
        if (rule == PathRule::posix) return a == b;
        // Each name is set under the same made-up root so that same_file applies its own
        // letter-case rules; a separate comparison here could disagree with the rest of the
        // program.
        return same_file("C:\\" + std::string(a), "C:\\" + std::string(b), rule);
    };
    std::size_t common = 0;
    while (common < path_names.size() && common < folder_names.size() &&
           same_name(path_names[common], folder_names[common]))
        ++common;
    if (common == path_names.size()) return std::nullopt;  // the folder itself or above it
    std::string out;
    // One step up for each folder name that is not shared. Path "/m/a/x.mp3" seen from "/m/b/c"
    // shares only "m", so two steps up and the remaining names give "../../a/x.mp3". At least one
    // name remains, so the result is not empty.
    for (std::size_t i = common; i < folder_names.size(); ++i) out += "../";
    path_names.erase(path_names.begin(), path_names.begin() + static_cast<std::ptrdiff_t>(common));
    return joined(std::move(out), path_names, '/');
}

// ---- reading ----------------------------------------------------------------------------

enum Skip : std::size_t {
    // Counts web addresses, file URIs that give no local path, and XSPF tracks without a location.
    not_local,
    too_long,
    control,
    not_a_path,
    too_many,
    too_deep,
    looped,
    include_unreadable,
    include_too_large,
    skip_kinds
};

// Why a playlist as a whole was not read. For the top file it becomes the failure text; for an
// included one it only raises a skip counter.
enum class Refusal { unreadable, too_large, damaged, unknown_format };

enum class Load { ok, unreadable, too_large };

// Never holds more than `bound` bytes, whatever the file claims its size to be.
Load load_bounded(const fs::path& path, std::uintmax_t bound, std::string& out) {
    std::error_code ec;
    // Only plain files: a pipe or a device could block or never end.
    if (!fs::is_regular_file(path, ec)) return Load::unreadable;
    // The size is an early way out and a hint for the reservation. When it cannot be had, the loop
    // below still enforces the bound.
    auto size = fs::file_size(path, ec);
    if (!ec && size > bound) return Load::too_large;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Load::unreadable;
    out.clear();
    if (!ec) out.reserve(static_cast<std::size_t>(size));
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the stream's fail state, so gcount, not
        // the stream's state, tells how much arrived.
        auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        // Checked before appending, so a file that grew after its size was taken cannot push `out`
        // over the bound.
        if (out.size() + got > bound) return Load::too_large;
        out.append(buffer.data(), got);
    }
    // Reaching the end sets only eof and fail; bad means that the device failed midway and the
    // text is incomplete.
    return in.bad() ? Load::unreadable : Load::ok;
}

std::string_view local_name(const pugi::xml_node& node) {
    // Drops a namespace prefix, so "x:track" and "track" are treated alike. The prefix's
    // declaration is not looked up.
    std::string_view name = node.name();
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name) {
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && local_name(child) == name) return child;
    return {};
}

// Holds the state of one read, from read_top() to finish(). The parsers call take(), take() calls
// include() for nested playlists, and include() goes back to read_one() with the same counters and
// items. It is meant for a single read: finish() moves the items out.
class Reader {
  public:
    Reader(PlaylistLimits limits, PathRule rule) : _limits(limits), _rule(rule) {}

    std::optional<Refusal> read_top(const fs::path& file) {
        std::error_code ec;
        fs::path absolute = fs::absolute(file, ec);
        if (ec) return Refusal::unreadable;
        // The base can be empty because the path is absolute by now. This textual form is what
        // entries are resolved against and what the loop check compares; the file itself is opened
        // by `absolute`.
        auto self = resolve(utf8_of(absolute), "", _rule);
        if (!self) return Refusal::unreadable;
        return read_one(absolute, *self, 0);
    }

    PlaylistRead finish() && {
        PlaylistRead read;
        read.items = std::move(_items);
        // Turns each counter that is not zero into one note, so a thousand skipped web streams
        // give one sentence and not a thousand.
        for (std::size_t kind = 0; kind < skip_kinds; ++kind) {
            if (_skips[kind] == 0) continue;
            read.skipped += _skips[kind];
            read.notes.push_back(note(static_cast<Skip>(kind), _skips[kind]));
        }
        return read;
    }

  private:
    std::string note(Skip kind, std::size_t n) const {
        const bool one = n == 1;
        const std::string count = std::to_string(n);
        const std::string entries = one ? "1 entry was" : count + " entries were";
        const std::string lists =
            one ? "1 included playlist was" : count + " included playlists were";
        switch (kind) {
            case not_local:
                return one ? "1 entry was not a local file." : entries + " not local files.";
            case too_long:
                return entries + " longer than " + size_text(_limits.max_line_bytes) + ".";
            case control:
                return (one ? "1 entry" : count + " entries") + " held control characters.";
            case not_a_path:
                return one ? "1 entry was not a valid path." : entries + " not valid paths.";
            case too_many:
                return entries + " past the limit of " + std::to_string(_limits.max_items) +
                       " entries.";
            case too_deep:
                return lists + " nested more than " + std::to_string(_limits.max_include_depth) +
                       " deep.";
            case looped:
                return one ? "1 include loop was cut." : count + " include loops were cut.";
            case include_unreadable:
                return one ? "1 included playlist could not be read."
                           : count + " included playlists could not be read.";
            case include_too_large:
                return lists + " past the " + size_text(_limits.max_file_bytes) +
                       " allowed for includes.";
            case skip_kinds:
                break;
        }
        return {};
    }

    std::optional<Refusal> read_one(const fs::path& file, const std::string& self, int depth) {
        auto format = playlist_format_for(file);
        if (!format) return Refusal::unknown_format;
        // Includes share one byte budget, so that many entries naming the same large (or the
        // same small, each costing an open) playlist cannot make the reading endless.
        std::uintmax_t bound = _limits.max_file_bytes;
        // The top file has the full limit to itself; included files together have the same amount
        // once more. When that is used up the bound is 0, so a file with any content is refused as
        // too large.
        if (depth > 0) bound = _include_bytes < bound ? bound - _include_bytes : 0;
        std::string text;
        Load load = load_bounded(file, bound, text);
        if (depth > 0) {
            constexpr std::uintmax_t open_cost = 4096;
            // Charged even when loading failed, at no less than 4096 bytes a file. This also
            // bounds the number of opens: a budget of 1 MB is spent after 256 tiny includes.
            _include_bytes += std::max<std::uintmax_t>(text.size(), open_cost);
        }
        if (load == Load::too_large) return Refusal::too_large;
        if (load != Load::ok) return Refusal::unreadable;

        // The playlist's own path serves as the base and ".." takes off its file name:
        // "/m/lists/a.pls" gives "/m/lists".
        auto folder = resolve("..", self, _rule);
        if (!folder) return Refusal::unreadable;
        // Has to be in place before parsing, because the parsers can come back to read_one through
        // include(), which looks here for loops.
        _open.push_back(key_of(self));
        bool whole = true;
        switch (*format) {
            case PlaylistFormat::m3u8:
                read_m3u(text, *folder, depth);
                break;
            case PlaylistFormat::pls:
                whole = read_pls(text, *folder, depth);
                break;
            case PlaylistFormat::xspf:
                whole = read_xspf(text, *folder, depth);
                break;
        }
        _open.pop_back();
        // Damage is found before the file's first entry is taken, so a damaged include adds no
        // items to the list.
        if (!whole) return Refusal::damaged;
        return std::nullopt;
    }

    std::string key_of(const std::string& path) const {
        return normalised_path_key(path, _rule).value_or(path);
    }

    void read_m3u(std::string_view text, const std::string& folder, int depth) {
        // Left in place, the mark would sit before the first '#', and "#EXTM3U" would be taken as
        // the name of a file.
        if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
        std::string title;
        std::optional<double> duration;
        for_each_line(text, [&](std::string_view line) {
            if (line.size() > _limits.max_line_bytes) {
                // The pending title and length may belong to the line being dropped; kept, they
                // would be given to the next track.
                ++_skips[too_long];
                title.clear();
                duration.reset();
                return;
            }
            line = trim(line);
            // Must not clear the pending title: CR LF files yield an empty line between "#EXTINF"
            // and its path.
            if (line.empty()) return;
            if (line.front() == '#') {
                if (istarts_with(line, "#EXTINF:")) {
                    std::string_view info = line.substr(8);
                    std::size_t comma = info.find(',');
                    // Some writers put attributes after the length: "-1 tvg-id=...,Title".
                    std::string_view length = trim(info.substr(0, comma));
                    duration = seconds_from(length.substr(0, length.find(' ')));
                    title = comma == std::string_view::npos ? "" : trim(info.substr(comma + 1));
                }
                // Other comment lines are passed over and leave the pending title and length for
                // the path that follows.
                return;
            }
            take(line, false, title, duration, folder, depth);
            title.clear();
            duration.reset();
        });
    }

    // Calls `take(key, value)` for each "key=value" line of the [playlist] section; false
    // when there is no such section.
    template <class Take>
    bool for_each_pls_pair(std::string_view text, bool count_long, Take take) {
        bool in_section = false, seen = false;
        for_each_line(text, [&](std::string_view line) {
            if (line.size() > _limits.max_line_bytes) {
                // read_pls walks the text twice, and only its first walk counts, so that an
                // overlong line is reported once.
                if (count_long) ++_skips[too_long];
                return;
            }
            line = trim(line);
            if (line.empty()) return;
            if (line.front() == '[') {
                // A different section header switches the reading off again, so its keys are not
                // mixed in.
                in_section = iequals(line, "[playlist]");
                seen = seen || in_section;
                return;
            }
            std::size_t eq = line.find('=');
            // The first '=' splits the line, so a value may contain more of them: "File1=a=b.mp3"
            // gives "a=b.mp3".
            if (!in_section || eq == std::string_view::npos) return;
            take(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
        });
        return seen;
    }

    // The entry number of "File12" given the "File" prefix.
    static std::optional<std::uint64_t> entry_number(std::string_view key,
                                                     std::string_view prefix) {
        if (key.size() <= prefix.size() || !istarts_with(key, prefix)) return std::nullopt;
        key.remove_prefix(prefix.size());
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
        // The digits must fill the rest of the key and fit 64 bits: "File12" gives 12, while
        // "File", "File1x" and a number too large give nothing.
        if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
        return n;
    }

    bool read_pls(std::string_view text, const std::string& folder, int depth) {
        if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
        // The views point into the playlist's text, which read_one keeps alive until the parser
        // returns.
        struct Entry {
            std::string_view file;
            std::string_view title;
            std::optional<double> length;
        };
        // Entries are used in the order of their numbers, which may come in any order. Only the
        // lowest numbers that can still be listed are kept, so memory stays within the bound.
        std::map<std::uint64_t, Entry> entries;
        std::size_t dropped = 0;
        const std::size_t room = _limits.max_items;
        bool seen =
            for_each_pls_pair(text, true, [&](std::string_view key, std::string_view value) {
                auto n = entry_number(key, "File");
                // The first of two lines with the same number wins; "File01" and "File1" both mean
                // 1.
                if (!n || entries.contains(*n)) return;
                // When the map is full, a number above its highest cannot be listed. `room == 0`
                // comes first because an empty map has no last element.
                if (entries.size() >= room && (room == 0 || *n > entries.rbegin()->first)) {
                    ++dropped;
                    return;
                }
                entries.emplace(*n, Entry{value, {}, {}});
                if (entries.size() > room) {
                    // A lower number pushes out the highest. With room for two, File5, File9 and
                    // File1 leave 1 and 5, and 9 counts as dropped.
                    entries.erase(std::prev(entries.end()));
                    ++dropped;
                }
            });
        if (!seen) return false;
        // A second walk, because a Title or Length line may come before its File line. Those of
        // entries that were not kept find no match and are ignored.
        for_each_pls_pair(text, false, [&](std::string_view key, std::string_view value) {
            if (auto n = entry_number(key, "Title")) {
                if (auto it = entries.find(*n); it != entries.end()) it->second.title = value;
            } else if (auto m = entry_number(key, "Length")) {
                if (auto it = entries.find(*m); it != entries.end())
                    it->second.length = seconds_from(value);
            }
        });
        for (const auto& [n, entry] : entries)
            take(entry.file, false, std::string(entry.title), entry.length, folder, depth);
        _skips[too_many] += dropped;
        return true;
    }

    bool read_xspf(std::string_view text, const std::string& folder, int depth) {
        // Without parse_doctype pugixml skips a DOCTYPE unread; it expands only the predefined
        // entities and character references, so declared entities stay as written.
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto))
            return false;
        pugi::xml_node root = doc.document_element();
        // An empty document has a null root whose name is empty, so it is refused here as well.
        if (local_name(root) != "playlist") return false;
        pugi::xml_node list = child_named(root, "trackList");
        // Without a trackList the node is null and has no children: the playlist is then valid and
        // empty.
        for (pugi::xml_node track : list.children()) {
            if (track.type() != pugi::node_element || local_name(track) != "track") continue;
            std::string_view location;
            for (pugi::xml_node child : track.children()) {
                if (child.type() != pugi::node_element || local_name(child) != "location") continue;
                location = trim(child.text().get());
                // A track may offer several locations; the first that is not blank is used, even
                // when it turns out not to be local.
                if (!location.empty()) break;
            }
            if (location.empty()) {
                ++_skips[not_local];  // a track known only by identifiers or metadata
                continue;
            }
            std::string title = child_named(track, "title").text().get();
            auto duration = seconds_from(child_named(track, "duration").text().get(), 1000.0);
            take(location, true, std::move(title), duration, folder, depth);
        }
        return true;
    }

    // One entry of a playlist: `location` is a path text, or a URI reference when `uri`.
    void take(std::string_view location, bool uri, std::string title,
              std::optional<double> duration, const std::string& folder, int depth) {
        if (location.size() > _limits.max_line_bytes) {
            ++_skips[too_long];
            return;
        }
        std::string text;
        if (auto scheme = scheme_of(location)) {
            std::optional<std::string> local;
            // Any other scheme, such as http, leaves `local` empty and the entry is counted as not
            // local.
            if (iequals(*scheme, "file")) local = path_of_file_uri(location, _rule);
            if (!local) {
                ++_skips[not_local];
                return;
            }
            text = std::move(*local);
        } else {
            // Only XSPF locations are URI references. In M3U and PLS a '%' belongs to the file
            // name, so "50%20.mp3" stays as it is there.
            text = uri ? percent_decode(location) : std::string(location);
        }
        // Comes after decoding, so that "%0A" in a URI is caught as well.
        if (has_control(text)) {
            ++_skips[control];
            return;
        }
        auto path = resolve(text, folder, _rule);
        if (!path) {
            ++_skips[not_a_path];
            return;
        }
        // Stands before the include check, so once the list is full further playlists are not
        // opened; each counts as one entry.
        if (_items.size() >= _limits.max_items) {
            ++_skips[too_many];
            return;
        }
        // Decided by extension alone, without touching the disk. The nested playlist's tracks take
        // the place of this entry, whose own title and duration are not used.
        if (playlist_format_for(path_from_utf8(*path))) {
            include(*path, depth);
            return;
        }
        _items.push_back({std::move(*path), clean_title(title), duration});
    }

    void include(const std::string& path, int depth) {
        // The top file has depth 0. With a limit of 1 its includes are read, but theirs are not.
        if (depth >= _limits.max_include_depth) {
            ++_skips[too_deep];
            return;
        }
        // Compares only with the playlists now being read, so a.m3u naming b.m3u naming a.m3u is
        // cut at the second a.m3u. The same playlist listed twice side by side is no loop and is
        // read twice, within the byte budget.
        if (std::find(_open.begin(), _open.end(), key_of(path)) != _open.end()) {
            ++_skips[looped];
            return;
        }
        // A failed include costs only itself: the reading of the outer playlist goes on with its
        // next entry.
        auto refusal = read_one(path_from_utf8(path), path, depth + 1);
        if (refusal == Refusal::too_large)
            ++_skips[include_too_large];
        else if (refusal)
            ++_skips[include_unreadable];
    }

    PlaylistLimits _limits;
    PathRule _rule;
    std::vector<PlaylistItem> _items;
    std::array<std::size_t, skip_kinds> _skips{};
    std::vector<std::string> _open;  // keys of the playlists being read, outermost first
    // Bytes charged for included playlists so far, over the whole tree; it is not given back when
    // an include ends.
    std::uintmax_t _include_bytes = 0;
};

// ---- writing ----------------------------------------------------------------------------

// A file URI for an absolute, normalised path.
std::string file_uri(const std::string& path, PathRule rule) {
    if (rule == PathRule::posix) return "file://" + percent_encode(path);
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed.starts_with("//")) return "file:" + percent_encode(slashed);  // a share
    // The drive's colon stays as written: that is the form every Windows program reads.
    if (is_drive_letter(slashed))
        return "file:///" + slashed.substr(0, 2) + percent_encode(slashed.substr(2));
    return "file://" + percent_encode(slashed);
}

// The path as one line of an M3U or a PLS value, such that reading gives it back: text that
// would read as a comment, a URL or lose blanks gets "./" before it or becomes a file URI.
std::string line_for(const std::string& absolute, const std::optional<std::string>& relative,
                     PathRule rule) {
    const std::string& text = relative ? *relative : absolute;
    // The reader trims each line, so a trailing space would be lost; in the URI it is written as
    // "%20". Such an entry becomes absolute even when relative paths were asked for.
    const bool fragile_end = has_control(text) || text.back() == ' ';
    if (!fragile_end) {
        if (!relative) return text;
        // "./" changes nothing about the file meant, but moves '#', the space or the scheme away
        // from the start of the line. "#1 Hit.mp3" is written as "./#1 Hit.mp3".
        if (text.front() == '#' || text.front() == ' ' || scheme_of(text)) return "./" + text;
        return text;
    }
    return file_uri(absolute, rule);
}

// An item made ready for the writers. `relative` is empty when absolute paths were asked for or
// when the file cannot be expressed relative to the playlist's folder; the writers then use
// `absolute`.
struct Written {
    std::string absolute;
    std::optional<std::string> relative;
    std::string title;
    std::optional<double> duration;
};

std::string m3u_text(const std::vector<Written>& entries, PathRule rule) {
    std::string out = "#EXTM3U\n";
    for (const Written& e : entries) {
        // An unknown duration is written as -1. The title has passed clean_title, so it cannot end
        // the line early.
        out += "#EXTINF:" + std::to_string(whole(e.duration)) + "," + e.title + "\n";
        out += line_for(e.absolute, e.relative, rule) + "\n";
    }
    return to_platform_line_ends(out);
}

std::string pls_text(const std::vector<Written>& entries, PathRule rule) {
    std::string out = "[playlist]\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Written& e = entries[i];
        // Entries are numbered from 1, with the same number on the File, Title and Length lines,
        // which is how read_pls joins them again.
        const std::string n = std::to_string(i + 1);
        out += "File" + n + "=" + line_for(e.absolute, e.relative, rule) + "\n";
        if (!e.title.empty()) out += "Title" + n + "=" + e.title + "\n";
        out += "Length" + n + "=" + std::to_string(whole(e.duration)) + "\n";
    }
    out += "NumberOfEntries=" + std::to_string(entries.size()) + "\nVersion=2\n";
    return to_platform_line_ends(out);
}

std::string xspf_text(const std::vector<Written>& entries, PathRule rule) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node playlist = doc.append_child("playlist");
    playlist.append_attribute("version") = "1";
    playlist.append_attribute("xmlns") = "http://xspf.org/ns/0/";
    pugi::xml_node list = playlist.append_child("trackList");
    for (const Written& e : entries) {
        pugi::xml_node track = list.append_child("track");
        const std::string location =
            e.relative ? percent_encode(*e.relative) : file_uri(e.absolute, rule);
        track.append_child("location").text().set(location.c_str());
        // pugixml escapes '&' and '<' itself when saving, so the title goes in as plain text.
        if (!e.title.empty()) track.append_child("title").text().set(e.title.c_str());
        // XSPF counts in milliseconds, and an unknown duration leaves the element out instead of
        // writing -1.
        if (long long ms = whole(e.duration, 1000.0); ms >= 0)
            track.append_child("duration").text().set(std::to_string(ms).c_str());
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

}  // namespace

std::optional<PlaylistFormat> playlist_format_for(const std::filesystem::path& file) {
    std::string ext = utf8_of(file.extension());
    // Compared in lower case, so "LIST.M3U" is recognised. Both M3U spellings share one parser,
    // which takes the text as UTF-8.
    std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
    if (ext == ".m3u8" || ext == ".m3u") return PlaylistFormat::m3u8;
    if (ext == ".pls") return PlaylistFormat::pls;
    if (ext == ".xspf") return PlaylistFormat::xspf;
    return std::nullopt;
}

PlaylistRead read_playlist(const std::filesystem::path& file, PlaylistLimits limits,
                           PathRule rule) {
    // Exceptions from the file system, from allocation or from text conversion end here as a
    // failure text, so the caller has only `failure` to look at.
    try {
        Reader reader(limits, rule);
        if (auto refusal = reader.read_top(file)) {
            // A fresh result carries only the failure; notes gathered before the refusal are not
            // passed on.
            PlaylistRead refused;
            switch (*refusal) {
                case Refusal::unreadable:
                    refused.failure = "The playlist cannot be read.";
                    break;
                case Refusal::too_large:
                    refused.failure =
                        "The playlist is larger than " + size_text(limits.max_file_bytes) + ".";
                    break;
                case Refusal::damaged:
                    refused.failure = "The playlist is damaged.";
                    break;
                case Refusal::unknown_format:
                    refused.failure = "The file is not a known kind of playlist.";
                    break;
            }
            return refused;
        }
        return std::move(reader).finish();
    } catch (const std::bad_alloc&) {
        PlaylistRead refused;
        refused.failure = "The playlist is too large to read.";
        return refused;
    } catch (...) {
        PlaylistRead refused;
        refused.failure = "The playlist cannot be read.";
        return refused;
    }
}

std::optional<std::string> write_playlist(const std::filesystem::path& file, PlaylistFormat format,
                                          const std::vector<PlaylistItem>& items,
                                          PlaylistPaths paths, PathRule rule) {
    try {
        std::error_code ec;
        fs::path target = fs::absolute(file, ec);
        if (ec) return CANNOT_WRITE;
        auto self = resolve(utf8_of(target), "", rule);
        // Relative entries are measured from the folder that will hold the playlist, not from the
        // current folder.
        auto folder = self ? resolve("..", *self, rule) : std::nullopt;
        if (!folder) return CANNOT_WRITE;
        // Item paths should be absolute already; a relative one means the current folder, as
        // everywhere else in the program.
        std::string here = utf8_of(fs::current_path(ec));
        // Falls back to the playlist's folder when the current one is unknown or is not absolute
        // under `rule`, as with a posix folder under the windows rule.
        if (ec || !is_absolute_text(here, rule)) here = *folder;

        std::vector<Written> entries;
        entries.reserve(items.size());
        for (const PlaylistItem& item : items) {
            auto absolute = resolve(item.path, here, rule);
            // One bad entry refuses the whole write, and this happens before any file is touched,
            // so an existing playlist stays as it was.
            if (!absolute) return "An entry of the playlist has no valid path.";
            std::optional<std::string> relative;
            if (paths == PlaylistPaths::relative)
                relative = relative_text(*absolute, *folder, rule);
            entries.push_back({std::move(*absolute), std::move(relative), clean_title(item.title),
                               item.duration});
        }

        std::string text;
        // The caller's format decides; the extension of `file` is not consulted.
        switch (format) {
            case PlaylistFormat::m3u8:
                text = m3u_text(entries, rule);
                break;
            case PlaylistFormat::pls:
                text = pls_text(entries, rule);
                break;
            case PlaylistFormat::xspf:
                text = xspf_text(entries, rule);
                break;
        }
        fs::path temp = target;
        // Appended to the full name, so "a.pls" gives "a.pls.tmp" in the same folder.
        temp += ".tmp";
        if (!atomic_write_file(target, temp, text)) return CANNOT_WRITE;
        return std::nullopt;
    } catch (...) {
        return CANNOT_WRITE;
    }
}

}  // namespace quorvel
