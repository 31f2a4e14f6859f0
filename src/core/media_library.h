#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"

namespace quorvel {

class Worker;
struct SavedTracks;  // what a save writes of the tracks, kept between saves

// How two path texts are judged to name the same file.
// windows: absolute, normalised, letter case ignored, '/' and '\' alike, drive letters and
//          UNC shares understood.
// posix:   absolute, normalised, compared exactly (case matters, '\' is an ordinary character).
enum class PathRule { windows, posix };

constexpr PathRule native_path_rule() {
#ifdef _WIN32
    return PathRule::windows;
#else
    return PathRule::posix;
#endif
}

// The absolute, normalised form under `rule` (lower-cased for windows), or nothing when the
// text cannot be normalised (an embedded NUL, or a relative path while the current folder is
// unknown). Purely textual: the file need not exist and links are not followed.
std::optional<std::string> normalised_path_key(std::string_view path, PathRule rule);

// True when both texts name the same file; texts that cannot be normalised compare exactly.
bool same_file(std::string_view a, std::string_view b, PathRule rule = native_path_rule());

// The file name without folder and last extension: "/m/Song.Name.mp3" gives "Song.Name".
std::string track_name_for(std::string_view path, PathRule rule = native_path_rule());

inline constexpr std::size_t RECENTLY_PLAYED_LIMIT = 50;

// One track of the library. Seconds are doubles; a marker without a value is nothing.
struct TrackEntry {
    std::string path;  // as it was added
    std::string name;
    double fade_in = 0.0;   // 0 means the default fade applies
    double fade_out = 0.0;  // 0 means the defaults apply
    std::optional<double> hot_cue;
    std::optional<double> intro;
    std::optional<double> outro;
    Json hot_cues = Json::object();  // cue number text ("1".."4") to seconds, kept as stored

    bool operator==(const TrackEntry&) const = default;
};

// Values for set_entry_fields: every field that holds a value is stored as given. For the
// markers the outer optional says "set this field" and an inner nothing clears the marker:
// write `fields.intro = NO_MARKER;` to clear; `fields.intro = std::nullopt;` leaves it alone.
inline constexpr std::optional<double> NO_MARKER{};

struct TrackFields {
    std::optional<std::string> path;
    std::optional<std::string> name;
    std::optional<double> fade_in;
    std::optional<double> fade_out;
    std::optional<std::optional<double>> hot_cue;
    std::optional<std::optional<double>> intro;
    std::optional<std::optional<double>> outro;
    std::optional<Json> hot_cues;
};

// The two queues: the play queue the automatic advance works through, and the next queue that
// goes before it.
enum class QueueKind : std::uint8_t { play, next };

// Paths taken out of a queue with the places they held, so that an undo puts them back there.
struct QueueRemoval {
    QueueKind kind = QueueKind::next;
    std::vector<std::pair<std::size_t, std::string>> places;  // ascending positions
    bool empty() const { return places.empty(); }
};

// A track taken out of the list, with its places in both queues.
struct TrackRemoval {
    std::ptrdiff_t index = 0;
    TrackEntry entry;
    QueueRemoval play{QueueKind::play, {}};
    QueueRemoval next{QueueKind::next, {}};
};

// The music library: tracks, play queue, next queue and recently-played history, kept in one
// JSON file that is rewritten after every change.
// Thread use: meant for the UI thread. Every change and every save runs under one re-entrant
// lock, so a save always writes a consistent picture; the const accessors read without it.
class MediaLibrary {
  public:
    using Index = std::ptrdiff_t;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Without a path the file is "library.json" in the data folder. Loads the file at once.
    explicit MediaLibrary(std::optional<std::filesystem::path> path = std::nullopt,
                          PathRule rule = native_path_rule());

    // Reads the file again. A missing file changes nothing; a damaged one empties the
    // library, silently, and stays on disk until the next save. A copy of a damaged file is
    // kept as "<file>.damaged" (library.json.damaged) so that it can be repaired by hand.
    void load();
    // Writes "library.tmp" beside the file and renames it over the file. Failures are absorbed.
    // With background saving on, the caller only takes a copy of the lists; a worker writes it,
    // the newest copy first, so a station's library costs the interface no serialising or disk.
    void save();
    // Off by default (every save is written before it returns); the program turns it on.
    void set_background_saving(bool on);
    // Waits until every save asked for so far is on disk, at most `deadline`; false when the
    // disk did not finish in time. Backups, restores and the exit call it first.
    bool flush(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~MediaLibrary();
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;
    // Saves written since the start, for tests.
    std::uint64_t saves_written() const;

    // Whether `file` would load as a library: nothing when it would, else why not ("is damaged",
    // "cannot be read", "holds no Quorvel music library"). A file that load() would empty (a
    // damaged one, or a map holding none of the library's lists) does not pass.
    static std::optional<std::string> check_file(const std::filesystem::path& file,
                                                 PathRule rule = native_path_rule());

    // The listed entry for the same file, unchanged, or the new one (then saved).
    TrackEntry add(std::string_view path);
    // `add` for many files with one save at the end: the entry of each path, in order.
    std::vector<TrackEntry> add_all(const std::vector<std::string>& paths);
    std::optional<Index> find(std::string_view path) const;
    std::optional<TrackEntry> get(Index index) const;
    std::optional<TrackEntry> find_entry(std::string_view path) const;
    // Drops the entry and every path of the same file from both queues; the history stays.
    std::optional<TrackEntry> remove(Index index);
    // remove() that also says where the track and its queued paths were.
    std::optional<TrackRemoval> take(Index index);
    // Lists the track again at its old place, and its queued paths at theirs. Nothing when the
    // same file was listed again meanwhile.
    std::optional<Index> put_back(const TrackRemoval& removal);
    // Saves whenever the index is valid, even when `fields` holds nothing.
    std::optional<TrackEntry> set_entry_fields(Index index, const TrackFields& fields);

    bool queue_add(std::string_view path);
    // queue_add for many paths with one save; how many were added.
    std::size_t queue_add_all(QueueKind kind, const std::vector<std::string>& paths);
    bool queue_remove(std::string_view path);
    // The next known track off the next queue, else off the queue; unknown paths are dropped.
    std::optional<TrackEntry> queue_next();

    bool next_queue_add(std::string_view path);
    bool next_queue_remove(std::string_view path);
    bool next_queue_move_up(std::string_view path);
    bool next_queue_move_down(std::string_view path);
    void next_queue_clear();
    std::vector<TrackEntry> next_queue_entries() const;

    // Either queue by its kind.
    const std::vector<std::string>& queue_of(QueueKind kind) const {
        return kind == QueueKind::play ? _queue : _next_queue;
    }
    // Swaps the first path of the same file with its neighbour (`step` -1: before, +1: after).
    bool queue_move(QueueKind kind, std::string_view path, int step);
    // Takes every path of the same file out of the queue; empty when none was queued.
    QueueRemoval queue_take(QueueKind kind, std::string_view path);
    // Empties the queue.
    QueueRemoval queue_take_all(QueueKind kind);
    // Puts taken paths back at their places (or the end, when the queue got shorter); a path
    // whose file is queued again meanwhile stays where that one is.
    void queue_put_back(const QueueRemoval& removal);

    // Puts {"path", "name", "when"} at the front of the history, replacing older records of
    // the same file, and keeps at most RECENTLY_PLAYED_LIMIT records.
    void record_played(const TrackEntry& entry);

    const std::filesystem::path& path() const { return _path; }
    const std::vector<TrackEntry>& tracks() const { return _tracks; }
    // Rises with every change of which tracks are listed, their order, paths or names (not with
    // their markers and fades, nor the queues or the history).
    std::uint64_t tracks_revision() const { return _tracks_revision; }
    const std::vector<std::string>& queue() const { return _queue; }
    const std::vector<std::string>& next_queue() const { return _next_queue; }
    // Records stay exactly as read from the file, whatever keys they hold.
    const std::vector<Json>& recently_played() const { return _recently_played; }
    PathRule path_rule() const { return _rule; }

    // For tests: the time source of record_played (the system clock by default).
    void set_clock(Clock clock);

  private:
    std::optional<Index> _find_locked(std::string_view path) const;
    bool _queue_add(std::vector<std::string>& queue, std::string_view path);
    bool _queue_remove(std::vector<std::string>& queue, std::string_view path);
    std::vector<std::string>& _queue_of(QueueKind kind) {
        return kind == QueueKind::play ? _queue : _next_queue;
    }
    QueueRemoval _take_locked(QueueKind kind, std::string_view path);
    void _put_back_locked(const QueueRemoval& removal);
    std::string _serialise_locked();

    struct Saver;
    std::filesystem::path _path;
    PathRule _rule;
    Clock _clock;
    std::shared_ptr<Saver> _saver;
    // The tracks as the last save took them, in slices: a save after a change of the queues or
    // the history takes them again as they are, and one after a track's change copies only the
    // slices from that track on (just its own for an edit), not 200,000 entries. Every change of
    // _tracks says where it was.
    static constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
    void _tracks_changed_from(std::size_t row) {
        _dirty_from = std::min(_dirty_from, row);
        ++_tracks_revision;
    }
    void _track_changed(std::size_t row);
    std::uint64_t _tracks_revision = 0;
    std::size_t _dirty_from = 0;           // rows from here on changed (moved, added, removed)
    std::vector<std::size_t> _dirty_rows;  // rows edited in place
    std::shared_ptr<const SavedTracks> _saved_tracks;
    std::shared_ptr<const SavedTracks> _tracks_to_save();
    std::unique_ptr<Worker> _save_worker;
    std::vector<TrackEntry> _tracks;
    std::vector<std::string> _queue;
    std::vector<std::string> _next_queue;
    std::vector<Json> _recently_played;
    mutable std::recursive_mutex _lock;
};

// Local time as "YYYY-MM-DDTHH:MM:SS", the form of a history record's "when".
std::string played_timestamp(std::chrono::system_clock::time_point when);

}  // namespace quorvel
