#include "media_library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <system_error>
#include <unordered_map>

#include "atomic_file.h"
#include "json_depth.h"
#include "local_time.h"
#include "paths.h"
#include "windows_path.h"
#include "worker.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace quorvel {

namespace {

// ---- same-file test ---------------------------------------------------------------------

std::optional<std::string> current_folder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    // Track paths are UTF-8 texts; string() would use the ANSI code page on Windows.
    std::u8string text = cwd.u8string();
    return std::string(text.begin(), text.end());
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Resolves "", "." and ".." parts below a root; ".." never climbs above the root.
std::string join_resolved(std::string_view rooted_rest, char sep) {
    std::vector<std::string_view> kept;
    for (std::string_view part : split(rooted_rest, sep)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out(1, sep);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += sep;
        out.append(kept[i]);
    }
    return out;
}

std::optional<std::string> posix_key(std::string_view path) {
    std::string full;
    if (path.front() != '/') {
        auto cwd = current_folder();
        if (!cwd) return std::nullopt;
        full = *cwd + "/";
    }
    full.append(path);
    return join_resolved(full, '/');
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lower case for the letters of the Latin, Greek and Cyrillic blocks that European file
// names use; Windows ignores their case in file names too.
char32_t fold_case(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x137 && c != 0x130 && c % 2 == 0) return c + 1;
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

// Case-folds well-formed UTF-8; any other byte is kept as it is.
std::string fold_case_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = b0 < 0x80           ? 1
                          : (b0 >> 5) == 0x6  ? 2
                          : (b0 >> 4) == 0xE  ? 3
                          : (b0 >> 3) == 0x1E ? 4
                                              : 0;
        bool ok = len != 0 && i + len <= s.size();
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            auto b = static_cast<unsigned char>(s[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms are left as bytes so that they never fold onto a real character.
        if (ok &&
            ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)))
            ok = false;
        if (!ok) {
            out += s[i];
            ++i;
            continue;
        }
        append_utf8(out, fold_case(cp));
        i += len;
    }
    return out;
}

#ifdef _WIN32
std::optional<std::wstring> wide_from_utf8(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
    return wide;
}
#endif

// Whether two Windows paths (as written, case not folded) are the same name. Windows ignores
// case in file names by its own upper-case table, which covers far more letters than ours; its
// ordinal comparison applies exactly that table. Elsewhere, and for text that is not UTF-8,
// the table above stands in.
bool windows_names_equal(std::string_view a, std::string_view b) {
#ifdef _WIN32
    const auto wa = wide_from_utf8(a);
    const auto wb = wide_from_utf8(b);
    if (wa && wb) {
        return CompareStringOrdinal(wa->data(), static_cast<int>(wa->size()), wb->data(),
                                    static_cast<int>(wb->size()), TRUE) == CSTR_EQUAL;
    }
#endif
    return fold_case_utf8(a) == fold_case_utf8(b);
}

// The absolute, resolved Windows path with its case as written.
std::optional<std::string> windows_path(std::string_view path) {
    WindowsParts p = split_windows(std::string(path));
    bool rooted = !p.rest.empty() && p.rest.front() == '\\';
    if (!p.unc && !(p.drive.size() == 2 && rooted)) {
        auto cwd_text = current_folder();
        if (!cwd_text) return std::nullopt;
        WindowsParts cwd = split_windows(*cwd_text);
        if (p.drive.empty() && rooted) {
            p.drive = cwd.drive;  // "\x" lies on the current drive
        } else if (p.drive.empty()) {
            p.drive = cwd.drive;
            p.rest = cwd.rest + "\\" + p.rest;
        } else if (windows_names_equal(p.drive, cwd.drive)) {
            p.rest = cwd.rest + "\\" + p.rest;  // "C:x" with C: current
        } else {
            p.rest = "\\" + p.rest;  // another drive's own folder is unknown: take its root
        }
    }
    return p.drive + join_resolved(p.rest, '\\');
}

// Absolute and resolved under `rule`, case kept; nothing when the text cannot be normalised.
std::optional<std::string> resolved_path(std::string_view path, PathRule rule) {
    // An empty text names no file; a NUL cannot be part of any file name.
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        return rule == PathRule::windows ? windows_path(path) : posix_key(path);
    } catch (...) {
        return std::nullopt;
    }
}

// Compares one fixed path with many others without normalising it again each time.
class SameFile {
  public:
    SameFile(std::string_view path, PathRule rule)
        : _text(path), _rule(rule), _key(resolved_path(path, rule)) {}

    bool operator()(std::string_view other) const {
        if (!_key) return other == _text;
        auto other_key = resolved_path(other, _rule);
        if (!other_key) return other == _text;
        return _rule == PathRule::windows ? windows_names_equal(*_key, *other_key)
                                          : *other_key == *_key;
    }

  private:
    std::string _text;
    PathRule _rule;
    std::optional<std::string> _key;
};

// ---- reading stored values --------------------------------------------------------------

// A finite number written as text, with optional surrounding blanks and a leading sign.
std::optional<double> number_from_text(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A stored seconds value as a double; nothing when it is not a number at all.
std::optional<double> seconds_from(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) {
        double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value.is_string()) return number_from_text(value.get_ref<const std::string&>());
    return std::nullopt;
}

bool is_empty_text(const Json& value) {
    return value.is_string() && value.get_ref<const std::string&>().empty();
}

// Fades: absent, null or empty text mean "no own fade"; anything else must be a number.
std::optional<double> fade_from(const Json& track, const char* key) {
    auto it = track.find(key);
    if (it == track.end() || it->is_null() || is_empty_text(*it)) return 0.0;
    return seconds_from(*it);
}

// Markers: anything that is not a number reads as no marker.
std::optional<double> marker_from(const Json& track, const char* key) {
    auto it = track.find(key);
    if (it == track.end() || it->is_null() || is_empty_text(*it)) return std::nullopt;
    return seconds_from(*it);
}

std::string text_of(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Contents {
    std::vector<TrackEntry> tracks;
    std::vector<std::string> queue;
    std::vector<std::string> next_queue;
    std::vector<Json> recently_played;
};

// Null, numbers and true/false where a list belongs make the file damaged; a text or an
// object there is read as an empty list, so one malformed list does not lose the tracks.
enum class ListKind { missing_or_empty, array, damaged };

ListKind list_kind(const Json& doc, const char* key, const Json*& array) {
    auto it = doc.find(key);
    if (it == doc.end()) return ListKind::missing_or_empty;
    if (it->is_null() || it->is_number() || it->is_boolean()) return ListKind::damaged;
    if (!it->is_array()) return ListKind::missing_or_empty;
    array = &*it;
    return ListKind::array;
}

std::optional<std::vector<std::string>> texts_from(const Json& doc, const char* key) {
    const Json* array = nullptr;
    ListKind kind = list_kind(doc, key, array);
    if (kind == ListKind::damaged) return std::nullopt;
    std::vector<std::string> out;
    if (kind == ListKind::array) {
        for (const Json& element : *array) {
            if (element.is_string()) out.push_back(element.get<std::string>());
        }
    }
    return out;
}

std::optional<Contents> contents_from(const Json& doc, PathRule rule) {
    if (!doc.is_object()) return std::nullopt;
    Contents c;

    auto tracks = doc.find("tracks");
    if (tracks != doc.end()) {
        // A tracks value that is not a list cannot hold track objects: the file is damaged.
        if (!tracks->is_array()) return std::nullopt;
        for (const Json& t : *tracks) {
            if (!t.is_object()) return std::nullopt;
            std::string path = text_of(t, "path");
            if (path.empty()) continue;  // a track without a file is no track
            TrackEntry e;
            e.name = text_of(t, "name");
            if (e.name.empty()) e.name = track_name_for(path, rule);
            e.path = std::move(path);
            auto fade_in = fade_from(t, "fade_in");
            auto fade_out = fade_from(t, "fade_out");
            if (!fade_in || !fade_out) return std::nullopt;
            e.fade_in = *fade_in;
            e.fade_out = *fade_out;
            e.hot_cue = marker_from(t, "hot_cue");
            e.intro = marker_from(t, "intro");
            e.outro = marker_from(t, "outro");
            if (auto cues = t.find("hot_cues"); cues != t.end()) e.hot_cues = *cues;
            c.tracks.push_back(std::move(e));
        }
    }

    auto queue = texts_from(doc, "queue");
    auto next_queue = texts_from(doc, "next_queue");
    if (!queue || !next_queue) return std::nullopt;
    c.queue = std::move(*queue);
    c.next_queue = std::move(*next_queue);

    const Json* history = nullptr;
    ListKind kind = list_kind(doc, "recently_played", history);
    if (kind == ListKind::damaged) return std::nullopt;
    if (kind == ListKind::array) {
        for (const Json& record : *history) {
            if (c.recently_played.size() == RECENTLY_PLAYED_LIMIT) break;
            if (record.is_object()) c.recently_played.push_back(record);
        }
    }
    return c;
}

Json marker_json(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

// ---- free functions ---------------------------------------------------------------------

std::optional<std::string> normalised_path_key(std::string_view path, PathRule rule) {
    auto key = resolved_path(path, rule);
    if (key && rule == PathRule::windows) *key = fold_case_utf8(*key);
    return key;
}

bool same_file(std::string_view a, std::string_view b, PathRule rule) {
    return SameFile(a, rule)(b);
}

std::string track_name_for(std::string_view path, PathRule rule) {
    std::size_t start = 0;
    std::size_t sep = path.rfind('/');
    if (rule == PathRule::windows) {
        if (is_drive_letter(path)) start = 2;
        std::size_t back = path.rfind('\\');
        if (back != std::string_view::npos && (sep == std::string_view::npos || back > sep))
            sep = back;
    }
    if (sep != std::string_view::npos) start = std::max(start, sep + 1);
    std::string_view base = path.substr(start);
    // Leading dots start a hidden name, not an extension: ".intro" stays ".intro".
    std::size_t dot = base.rfind('.');
    std::size_t first_char = base.find_first_not_of('.');
    if (dot != std::string_view::npos && first_char != std::string_view::npos && first_char < dot)
        base = base.substr(0, dot);
    return std::string(base);
}

std::string played_timestamp(std::chrono::system_clock::time_point when) {
    return format_local_time(std::chrono::system_clock::to_time_t(when), "%Y-%m-%dT%H:%M:%S");
}

// ---- MediaLibrary -----------------------------------------------------------------------

MediaLibrary::MediaLibrary(std::optional<std::filesystem::path> library_path, PathRule rule)
    : _rule(rule), _clock([] { return std::chrono::system_clock::now(); }) {
    _path = library_path ? *library_path : app_data_dir() / "library.json";
    load();
}

void MediaLibrary::set_clock(Clock clock) {
    std::lock_guard guard(_lock);
    _clock = std::move(clock);
}

namespace {

// The library a file holds, as load() reads it; nothing when the file counts as damaged.
std::optional<Contents> parse_library(const std::string& text, PathRule rule) {
    // A byte-order mark is not ours: the file was edited elsewhere and counts as damaged.
    // Nesting past the limit is damage too: such values could not even be copied safely.
    if (text.starts_with("\xEF\xBB\xBF") || !json_depth_within(text)) return std::nullopt;
    try {
        Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!doc.is_discarded()) return contents_from(doc, rule);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

void MediaLibrary::load() {
    // A save still waiting would write the old lists over what is read now.
    flush();
    std::error_code ec;
    if (!std::filesystem::exists(_path, ec)) return;

    std::optional<Contents> loaded;
    std::string text;
    if (read_whole_file(_path, text)) loaded = parse_library(text, _rule);
    if (!loaded) {
        // The next save replaces the damaged file; a copy beside it keeps the user's tracks
        // recoverable by hand.
        std::filesystem::path aside = _path;
        aside += ".damaged";
        std::filesystem::copy_file(_path, aside, std::filesystem::copy_options::overwrite_existing,
                                   ec);
    }
    Contents c = loaded ? std::move(*loaded) : Contents{};
    std::lock_guard guard(_lock);
    _tracks = std::move(c.tracks);
    _tracks_changed_from(0);
    _queue = std::move(c.queue);
    _next_queue = std::move(c.next_queue);
    _recently_played = std::move(c.recently_played);
}

std::optional<std::string> MediaLibrary::check_file(const std::filesystem::path& file,
                                                    PathRule rule) {
    std::string text;
    if (!read_whole_file(file, text)) return "cannot be read";
    if (!parse_library(text, rule)) return "is damaged";
    // A map without any of the library's lists is someone else's file: it would load as an
    // empty library.
    const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    for (const char* key : {"tracks", "queue", "next_queue", "recently_played"}) {
        if (doc.contains(key)) return std::nullopt;
    }
    return "holds no Quorvel music library";
}

namespace {

// What a save writes of a track: a copy that costs little to take, since the caller takes it for
// every save (most tracks have no hot cues, and an empty JSON object still takes memory).
struct SavedTrack {
    std::string path;
    std::string name;
    double fade_in = 0.0;
    double fade_out = 0.0;
    std::optional<double> hot_cue;
    std::optional<double> intro;
    std::optional<double> outro;
    std::optional<Json> hot_cues;  // nothing for an empty object

    explicit SavedTrack(const TrackEntry& t)
        : path(t.path),
          name(t.name),
          fade_in(t.fade_in),
          fade_out(t.fade_out),
          hot_cue(t.hot_cue),
          intro(t.intro),
          outro(t.outro) {
        if (!(t.hot_cues.is_object() && t.hot_cues.empty())) hot_cues = t.hot_cues;
    }
};

}  // namespace

struct SavedTracks {
    static constexpr std::size_t SLICE = 4096;
    std::vector<std::shared_ptr<const std::vector<SavedTrack>>> slices;
};

namespace {

struct SavedLists {
    std::shared_ptr<const SavedTracks> tracks;
    std::vector<std::string> queue;
    std::vector<std::string> next_queue;
    std::vector<Json> recently_played;
};

SavedLists saved_lists(std::shared_ptr<const SavedTracks> tracks,
                       const std::vector<std::string>& queue,
                       const std::vector<std::string>& next_queue,
                       const std::vector<Json>& recently_played) {
    SavedLists lists;
    lists.tracks = std::move(tracks);
    lists.queue = queue;
    lists.next_queue = next_queue;
    const std::size_t kept = std::min(recently_played.size(), RECENTLY_PLAYED_LIMIT);
    lists.recently_played.assign(recently_played.begin(),
                                 recently_played.begin() + static_cast<std::ptrdiff_t>(kept));
    return lists;
}

std::string serialise(const SavedLists& lists) {
    Json tracks = Json::array();
    for (const auto& slice : lists.tracks->slices)
        for (const SavedTrack& t : *slice) {
            Json o = Json::object();
            o["path"] = t.path;
            o["name"] = t.name;
            o["fade_in"] = t.fade_in;
            o["fade_out"] = t.fade_out;
            o["hot_cue"] = marker_json(t.hot_cue);
            o["intro"] = marker_json(t.intro);
            o["outro"] = marker_json(t.outro);
            o["hot_cues"] = t.hot_cues ? *t.hot_cues : Json::object();
            tracks.push_back(std::move(o));
        }
    Json doc = Json::object();
    doc["tracks"] = std::move(tracks);
    doc["queue"] = lists.queue;
    doc["next_queue"] = lists.next_queue;
    doc["recently_played"] = lists.recently_played;
    // Invalid UTF-8 (possible in Linux file names) is replaced rather than failing the save.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

void write_library(const std::filesystem::path& path, const std::string& text) {
    try {
        atomic_write_file(path, path.parent_path() / "library.tmp", to_platform_line_ends(text));
    } catch (...) {
        // Saving never fails loudly: the previous file stays as it was.
    }
}

}  // namespace

std::string MediaLibrary::_serialise_locked() {
    return serialise(saved_lists(_tracks_to_save(), _queue, _next_queue, _recently_played));
}

// The newest copy waiting to be written, and how far the writing has come. Shared with the save
// worker, which may outlive the library when a stop's deadline passes.
struct MediaLibrary::Saver {
    std::mutex lock;
    std::condition_variable changed;
    std::filesystem::path path;
    std::optional<SavedLists> pending;
    std::uint64_t asked = 0;
    std::uint64_t written = 0;
    bool stop = false;

    void run() {
        for (;;) {
            SavedLists contents;
            std::uint64_t number = 0;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return stop || pending.has_value(); });
                if (!pending) return;  // stopping with nothing left to write
                contents = std::move(*pending);
                pending.reset();
                number = asked;
            }
            std::string text;
            try {
                text = serialise(contents);
            } catch (...) {
                text.clear();
            }
            if (!text.empty()) write_library(path, text);
            // Freed before the save counts as written, so a caller that waited for it does not
            // meet this thread in the allocator.
            contents = SavedLists{};
            std::string().swap(text);
            {
                std::lock_guard guard(lock);
                written = number;
            }
            changed.notify_all();
        }
    }
};

MediaLibrary::~MediaLibrary() {
    if (!_saver) return;
    flush();
    {
        std::lock_guard guard(_saver->lock);
        _saver->stop = true;
    }
    _saver->changed.notify_all();
    _save_worker->stop();
}

void MediaLibrary::set_background_saving(bool on) {
    if (on == (_saver != nullptr)) return;
    if (!on) {
        flush();
        {
            std::lock_guard guard(_saver->lock);
            _saver->stop = true;
        }
        _saver->changed.notify_all();
        _save_worker->stop();
        _save_worker.reset();
        _saver.reset();
        return;
    }
    _saver = std::make_shared<Saver>();
    _saver->path = _path;
    _save_worker = std::make_unique<Worker>();
    _save_worker->start("library save", [saver = _saver](Worker::Control&) { saver->run(); });
}

void MediaLibrary::_track_changed(std::size_t row) {
    if (_dirty_rows.size() >= 1024) {
        _tracks_changed_from(0);
        _dirty_rows.clear();
        return;
    }
    _dirty_rows.push_back(row);
}

std::shared_ptr<const SavedTracks> MediaLibrary::_tracks_to_save() {
    if (_saved_tracks && _dirty_from == NO_ROW && _dirty_rows.empty()) return _saved_tracks;
    constexpr std::size_t SLICE = SavedTracks::SLICE;
    const std::size_t count = (_tracks.size() + SLICE - 1) / SLICE;
    std::vector<bool> edited(count, false);
    for (std::size_t row : _dirty_rows)
        if (row < _tracks.size()) edited[row / SLICE] = true;
    const std::size_t first_moved = _saved_tracks ? std::min(_dirty_from / SLICE, count) : 0;
    auto next = std::make_shared<SavedTracks>();
    next->slices.resize(count);
    for (std::size_t c = 0; c < count; ++c) {
        if (c < first_moved && !edited[c] && c < _saved_tracks->slices.size()) {
            next->slices[c] = _saved_tracks->slices[c];
            continue;
        }
        auto slice = std::make_shared<std::vector<SavedTrack>>();
        const std::size_t end = std::min(_tracks.size(), (c + 1) * SLICE);
        slice->reserve(end - c * SLICE);
        for (std::size_t row = c * SLICE; row < end; ++row) slice->emplace_back(_tracks[row]);
        next->slices[c] = std::move(slice);
    }
    _saved_tracks = std::move(next);
    _dirty_from = NO_ROW;
    _dirty_rows.clear();
    return _saved_tracks;
}

bool MediaLibrary::flush(std::chrono::milliseconds deadline) {
    if (!_saver) return true;
    std::unique_lock guard(_saver->lock);
    return _saver->changed.wait_for(guard, deadline,
                                    [&] { return _saver->written == _saver->asked; });
}

std::uint64_t MediaLibrary::saves_written() const {
    if (!_saver) return 0;
    std::lock_guard guard(_saver->lock);
    return _saver->written;
}

void MediaLibrary::save() {
    std::lock_guard guard(_lock);
    if (_saver) {
        try {
            SavedLists copy = saved_lists(_tracks_to_save(), _queue, _next_queue, _recently_played);
            {
                std::lock_guard saving(_saver->lock);
                _saver->pending = std::move(copy);
                ++_saver->asked;
            }
            _saver->changed.notify_all();
        } catch (...) {
            // Out of memory for the copy: the previous file stays as it was.
        }
        return;
    }
    try {
        std::string text = to_platform_line_ends(_serialise_locked());
        atomic_write_file(_path, _path.parent_path() / "library.tmp", text);
    } catch (...) {
        // Saving never fails loudly: the previous file stays as it was.
    }
}

std::optional<MediaLibrary::Index> MediaLibrary::_find_locked(std::string_view path) const {
    SameFile same(path, _rule);
    for (std::size_t i = 0; i < _tracks.size(); ++i) {
        if (same(_tracks[i].path)) return static_cast<Index>(i);
    }
    return std::nullopt;
}

TrackEntry MediaLibrary::add(std::string_view path) {
    TrackEntry entry;
    entry.path = std::string(path);
    entry.name = track_name_for(path, _rule);
    std::lock_guard guard(_lock);
    if (auto existing = _find_locked(path)) return _tracks[static_cast<std::size_t>(*existing)];
    _tracks.push_back(entry);
    _tracks_changed_from(_tracks.size() - 1);
    save();
    return entry;
}

std::vector<TrackEntry> MediaLibrary::add_all(const std::vector<std::string>& paths) {
    std::lock_guard guard(_lock);
    // POSIX names are equal exactly when their resolved forms are, so a table of those finds a
    // listed file at once; the Windows rule compares with the system's case folding, one by one.
    std::unordered_map<std::string, std::size_t> listed;
    auto key_of = [this](std::string_view path) {
        auto key = resolved_path(path, _rule);
        return key ? "=" + *key : "?" + std::string(path);  // unresolvable texts compare exactly
    };
    const bool hashed = _rule == PathRule::posix;
    if (hashed) {
        for (std::size_t i = 0; i < _tracks.size(); ++i) listed.emplace(key_of(_tracks[i].path), i);
    }
    std::vector<TrackEntry> entries;
    entries.reserve(paths.size());
    bool added = false;
    for (const std::string& path : paths) {
        std::optional<std::size_t> at;
        if (hashed) {
            if (auto it = listed.find(key_of(path)); it != listed.end()) at = it->second;
        } else if (auto found = _find_locked(path)) {
            at = static_cast<std::size_t>(*found);
        }
        if (at) {
            entries.push_back(_tracks[*at]);
            continue;
        }
        TrackEntry entry;
        entry.path = path;
        entry.name = track_name_for(path, _rule);
        _tracks.push_back(entry);
        _tracks_changed_from(_tracks.size() - 1);
        if (hashed) listed.emplace(key_of(path), _tracks.size() - 1);
        entries.push_back(std::move(entry));
        added = true;
    }
    if (added) save();
    return entries;
}

std::optional<MediaLibrary::Index> MediaLibrary::find(std::string_view path) const {
    std::lock_guard guard(_lock);
    return _find_locked(path);
}

std::optional<TrackEntry> MediaLibrary::get(Index index) const {
    std::lock_guard guard(_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= _tracks.size()) return std::nullopt;
    return _tracks[static_cast<std::size_t>(index)];
}

std::optional<TrackEntry> MediaLibrary::find_entry(std::string_view path) const {
    std::lock_guard guard(_lock);
    auto index = _find_locked(path);
    if (!index) return std::nullopt;
    return get(*index);
}

std::optional<TrackEntry> MediaLibrary::remove(Index index) {
    std::lock_guard guard(_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= _tracks.size()) return std::nullopt;
    auto at = _tracks.begin() + index;
    TrackEntry removed = std::move(*at);
    _tracks.erase(at);
    _tracks_changed_from(static_cast<std::size_t>(index));
    SameFile same(removed.path, _rule);
    std::erase_if(_queue, same);
    std::erase_if(_next_queue, same);
    save();
    return removed;
}

std::optional<TrackRemoval> MediaLibrary::take(Index index) {
    std::lock_guard guard(_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= _tracks.size()) return std::nullopt;
    TrackRemoval removal;
    removal.index = index;
    removal.entry = _tracks[static_cast<std::size_t>(index)];
    removal.play = _take_locked(QueueKind::play, removal.entry.path);
    removal.next = _take_locked(QueueKind::next, removal.entry.path);
    remove(index);  // saves
    return removal;
}

std::optional<MediaLibrary::Index> MediaLibrary::put_back(const TrackRemoval& removal) {
    std::lock_guard guard(_lock);
    if (_find_locked(removal.entry.path)) return std::nullopt;
    const auto at =
        std::min(static_cast<std::size_t>(std::max<Index>(removal.index, 0)), _tracks.size());
    _tracks.insert(_tracks.begin() + static_cast<Index>(at), removal.entry);
    _tracks_changed_from(at);
    _put_back_locked(removal.play);
    _put_back_locked(removal.next);
    save();
    return static_cast<Index>(at);
}

std::optional<TrackEntry> MediaLibrary::set_entry_fields(Index index, const TrackFields& fields) {
    std::lock_guard guard(_lock);
    if (index < 0 || static_cast<std::size_t>(index) >= _tracks.size()) return std::nullopt;
    TrackEntry& e = _tracks[static_cast<std::size_t>(index)];
    _track_changed(static_cast<std::size_t>(index));
    if (fields.path || fields.name) ++_tracks_revision;
    if (fields.path) e.path = *fields.path;
    if (fields.name) e.name = *fields.name;
    if (fields.fade_in) e.fade_in = *fields.fade_in;
    if (fields.fade_out) e.fade_out = *fields.fade_out;
    if (fields.hot_cue) e.hot_cue = *fields.hot_cue;
    if (fields.intro) e.intro = *fields.intro;
    if (fields.outro) e.outro = *fields.outro;
    if (fields.hot_cues) e.hot_cues = *fields.hot_cues;
    TrackEntry changed = e;
    save();
    return changed;
}

bool MediaLibrary::_queue_add(std::vector<std::string>& queue, std::string_view path) {
    std::lock_guard guard(_lock);
    if (std::any_of(queue.begin(), queue.end(), SameFile(path, _rule))) return false;
    queue.emplace_back(path);
    save();
    return true;
}

bool MediaLibrary::_queue_remove(std::vector<std::string>& queue, std::string_view path) {
    std::lock_guard guard(_lock);
    if (std::erase_if(queue, SameFile(path, _rule)) == 0) return false;
    save();
    return true;
}

std::size_t MediaLibrary::queue_add_all(QueueKind kind, const std::vector<std::string>& paths) {
    std::lock_guard guard(_lock);
    std::vector<std::string>& queue = _queue_of(kind);
    std::size_t added = 0;
    for (const std::string& path : paths) {
        if (std::any_of(queue.begin(), queue.end(), SameFile(path, _rule))) continue;
        queue.push_back(path);
        ++added;
    }
    if (added > 0) save();
    return added;
}

bool MediaLibrary::queue_add(std::string_view path) {
    return _queue_add(_queue, path);
}
bool MediaLibrary::queue_remove(std::string_view path) {
    return _queue_remove(_queue, path);
}
bool MediaLibrary::next_queue_add(std::string_view path) {
    return _queue_add(_next_queue, path);
}
bool MediaLibrary::next_queue_remove(std::string_view path) {
    return _queue_remove(_next_queue, path);
}

std::optional<TrackEntry> MediaLibrary::queue_next() {
    std::lock_guard guard(_lock);
    while (!_next_queue.empty() || !_queue.empty()) {
        auto& from = _next_queue.empty() ? _queue : _next_queue;
        std::string path = std::move(from.front());
        from.erase(from.begin());
        if (auto index = _find_locked(path)) {
            save();
            return _tracks[static_cast<std::size_t>(*index)];
        }
        // A path whose track was removed is dropped for good.
    }
    save();
    return std::nullopt;
}

bool MediaLibrary::next_queue_move_up(std::string_view path) {
    return queue_move(QueueKind::next, path, -1);
}

bool MediaLibrary::next_queue_move_down(std::string_view path) {
    return queue_move(QueueKind::next, path, +1);
}

bool MediaLibrary::queue_move(QueueKind kind, std::string_view path, int step) {
    std::lock_guard guard(_lock);
    std::vector<std::string>& queue = _queue_of(kind);
    if (step == 0 || queue.size() < 2) return false;
    SameFile same(path, _rule);
    // The first path of the file that has a neighbour on that side.
    const std::size_t first = step < 0 ? 1 : 0;
    const std::size_t end = step < 0 ? queue.size() : queue.size() - 1;
    for (std::size_t i = first; i < end; ++i) {
        if (same(queue[i])) {
            std::swap(queue[i], queue[step < 0 ? i - 1 : i + 1]);
            save();
            return true;
        }
    }
    return false;
}

QueueRemoval MediaLibrary::_take_locked(QueueKind kind, std::string_view path) {
    std::vector<std::string>& queue = _queue_of(kind);
    QueueRemoval removal{kind, {}};
    SameFile same(path, _rule);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (same(queue[i])) removal.places.emplace_back(i, queue[i]);
    }
    std::erase_if(queue, same);
    return removal;
}

QueueRemoval MediaLibrary::queue_take(QueueKind kind, std::string_view path) {
    std::lock_guard guard(_lock);
    QueueRemoval removal = _take_locked(kind, path);
    if (!removal.empty()) save();
    return removal;
}

QueueRemoval MediaLibrary::queue_take_all(QueueKind kind) {
    std::lock_guard guard(_lock);
    std::vector<std::string>& queue = _queue_of(kind);
    QueueRemoval removal{kind, {}};
    for (std::size_t i = 0; i < queue.size(); ++i) removal.places.emplace_back(i, queue[i]);
    queue.clear();
    save();
    return removal;
}

void MediaLibrary::_put_back_locked(const QueueRemoval& removal) {
    std::vector<std::string>& queue = _queue_of(removal.kind);
    for (const auto& [place, path] : removal.places) {
        if (std::any_of(queue.begin(), queue.end(), SameFile(path, _rule))) continue;
        const std::size_t at = std::min(place, queue.size());
        queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(at), path);
    }
}

void MediaLibrary::queue_put_back(const QueueRemoval& removal) {
    std::lock_guard guard(_lock);
    _put_back_locked(removal);
    save();
}

void MediaLibrary::next_queue_clear() {
    std::lock_guard guard(_lock);
    _next_queue.clear();
    save();
}

std::vector<TrackEntry> MediaLibrary::next_queue_entries() const {
    std::lock_guard guard(_lock);
    std::vector<TrackEntry> entries;
    for (const std::string& path : _next_queue) {
        if (auto index = _find_locked(path))
            entries.push_back(_tracks[static_cast<std::size_t>(*index)]);
    }
    return entries;
}

void MediaLibrary::record_played(const TrackEntry& entry) {
    std::lock_guard guard(_lock);
    Json record = Json::object();
    record["path"] = entry.path;
    record["name"] = entry.name;
    record["when"] = played_timestamp(_clock());
    SameFile same(entry.path, _rule);
    // A record without a text "path" counts as one with an empty path.
    std::erase_if(_recently_played, [&](const Json& r) { return same(text_of(r, "path")); });
    _recently_played.insert(_recently_played.begin(), std::move(record));
    if (_recently_played.size() > RECENTLY_PLAYED_LIMIT)
        _recently_played.resize(RECENTLY_PLAYED_LIMIT);
    save();
}

}  // namespace quorvel
