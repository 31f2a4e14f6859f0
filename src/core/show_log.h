#pragma once
// The show log: every track started on the main output and every cart fired, with its time, name
// and path. Each goes into the day's log in the data folder; while a recording runs it also goes
// into a plain text log and a CUE sheet beside the recording, at its offset into the recording.
// Lines are appended as they happen, so a crash loses nothing already said.
// Thread use: UI thread (or any one thread at a time).
#include <cstdint>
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
    // Day logs are "YYYY-MM-DD.txt" in `day_folder`, created when first written.
    explicit ShowLog(std::filesystem::path day_folder);

    // Writes `entry` at local time `now`; `offset` is its time into the running recording.
    void note(const ShowEntry& entry, std::time_t now, std::optional<double> offset = {});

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
    std::filesystem::path _day_folder;
    std::optional<std::filesystem::path> _audio_file;
    int _cue_tracks = 0;
};

}  // namespace quorvel
