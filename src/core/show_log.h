#pragma once
// The show log: every track started on the main output and every cart fired, with its time, name
// and path. Each goes into the day's log in the data folder; while a recording runs it also goes
// into a plain text log and a CUE sheet beside the recording, at its offset into the recording.
// Lines are appended as they happen, so a crash loses nothing already said. A cart fired again and
// again in a burst is written once, and the repeats as one line with their count once the burst
// is over (the next entry, `flush`, or the end of the recording). Control characters in names are
// written as \xNN, so no file name can start a line of its own. A CUE sheet holds at most 99
// tracks, as players read them: carts stop going into it at 90, so that tracks still fit, and
// what does not fit is in the plain log. A day log past MAX_DAY_BYTES starts again, the old one
// kept as "YYYY-MM-DD.1.txt".
// Thread use: UI thread (or any one thread at a time).
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct ShowEntry {
    enum class Kind { track, cart };
    Kind kind = Kind::track;
    std::string name;
    std::string path;
    std::string slot;  // the key of a cart's slot, as shown ("Q", "1")
};

class ShowLog {
  public:
    // A cart fired again within this time of its last firing is part of the same burst.
    static constexpr double BURST_SECONDS = 2.0;
    static constexpr int CUE_TRACKS = 99;
    static constexpr int CUE_CARTS_UNTIL = 90;
    static constexpr std::uintmax_t MAX_DAY_BYTES = 4 * 1024 * 1024;

    // Day logs are "YYYY-MM-DD.txt" in `day_folder`, created when first written.
    explicit ShowLog(std::filesystem::path day_folder);
    ~ShowLog();
    ShowLog(const ShowLog&) = delete;
    ShowLog& operator=(const ShowLog&) = delete;

    // Writes `entry` at local time `now`; `offset` is its time into the running recording.
    void note(const ShowEntry& entry, std::time_t now, std::optional<double> offset = {});
    // Writes a line of words at `now` ("Automation: ..."), in the day's log and, with `offset`,
    // in the recording's plain log; never in the CUE sheet, which lists what played.
    void remark(std::string_view text, std::time_t now, std::optional<double> offset = {});
    // Writes the repeats of a burst that is over by `now`.
    void flush(std::time_t now);
    // True once after a write failed (a full disk, a folder gone): the caller says it once.
    bool take_write_failure();

    // Starts the log and the CUE sheet of a recording: "<stem>.txt" and "<stem>.cue" beside it.
    void begin_recording(const std::filesystem::path& audio_file);
    void end_recording();
    bool recording() const { return _audio_file.has_value(); }

    std::filesystem::path day_path(std::time_t when) const;
    const std::filesystem::path& day_folder() const { return _day_folder; }

    // "MM:SS:FF", 75 frames a second, as CUE sheets count.
    static std::string cue_time(double seconds);
    // "HH:MM:SS" of a time into a recording.
    static std::string offset_text(double seconds);
    // The line both plain logs use after the time: "Track: name (path)" or "Cart Q: name (path)".
    static std::string describe(const ShowEntry& entry);

  private:
    void _append(const std::filesystem::path& file, std::string_view text);
    void _write_repeats();

    std::filesystem::path _day_folder;
    std::optional<std::filesystem::path> _audio_file;
    int _cue_tracks = 0;
    bool _cue_full_said = false;
    bool _write_failed = false;  // since last taken
    bool _failing = false;       // the last write failed
    // The burst of the last cart: what it was, when it last fired, and repeats not yet written.
    struct Burst {
        ShowEntry entry;
        std::time_t last = 0;
        std::optional<double> last_offset;
        int repeats = 0;
    };
    std::optional<Burst> _burst;
};

}  // namespace quorvel
