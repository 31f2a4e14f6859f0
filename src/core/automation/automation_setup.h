#pragma once
// What the automation plays: categories of the library, hour clocks of steps, which clock plays
// in which hour of which weekday, and the rules every choice keeps. Kept in "automation.json" in
// the data folder, written whole and renamed over the old file like the settings. A file that
// cannot be read as a setup counts as no automation: it is copied aside as
// "automation.json.damaged" (or ".damaged.2", ...) and never written over by a save until the
// performer saves a setup of their own. Any thread, one at a time.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct AutomationCategory {
    // folder: every track under a folder; genre, artist, album: tracks whose tag is the value
    // (letter case ignored); playlist: the tracks a saved playlist file lists.
    enum class Kind { folder, genre, artist, album, playlist };
    std::string name;
    Kind kind = Kind::genre;
    std::string value;
    bool operator==(const AutomationCategory&) const = default;
};

struct ClockStep {
    // song: a track from `category`; jingle: a jingle from `category`; cart: one of `carts`
    // (slot keys), fired as the next track starts; stop: live assist stops the deck here; post:
    // what follows starts at `minute` past the hour exactly.
    enum class Kind { song, jingle, cart, stop, post };
    Kind kind = Kind::song;
    std::string category;
    std::vector<std::string> carts;
    int minute = 0;
    bool operator==(const ClockStep&) const = default;
};

struct HourClock {
    std::string name;
    std::vector<ClockStep> steps;
    bool operator==(const HourClock&) const = default;
};

// Hours `from` to `to` (excluded, 0..24) of the weekdays `days` (0 Monday .. 6 Sunday) play
// `clock`. A later row wins over an earlier one; an hour no row names plays the first clock.
struct ClockHours {
    std::vector<int> days;
    int from = 0;
    int to = 24;
    std::string clock;
    bool operator==(const ClockHours&) const = default;
};

struct AutomationRules {
    int jingle_every = 0;  // songs between two jingles at most; 0: no such rule
    std::string jingle_category;
    int artist_separation_minutes = 0;  // 0: off
    int title_repeat_hours = 0;
    int cart_repeat_minutes = 0;
    bool operator==(const AutomationRules&) const = default;
};

struct AutomationSetup {
    std::vector<AutomationCategory> categories;
    std::vector<HourClock> clocks;
    std::vector<ClockHours> hours;
    AutomationRules rules;
    bool operator==(const AutomationSetup&) const = default;

    bool empty() const { return clocks.empty(); }
    const AutomationCategory* category(const std::string& name) const;
    const HourClock* clock(const std::string& name) const;
    // The clock of an hour (0..23) of a weekday (0 Monday); nothing when there is no clock.
    const HourClock* clock_for(int weekday, int hour) const;
};

// The file's text, and back: nothing (and why) when the text is not a setup.
std::string automation_to_json(const AutomationSetup& setup);
std::optional<AutomationSetup> automation_from_json(const std::string& text, std::string* why);

class AutomationFile {
  public:
    // Larger files are not read: a setup is a few kilobytes.
    static constexpr std::size_t MAX_BYTES = 4 * 1024 * 1024;

    explicit AutomationFile(std::filesystem::path path);

    // Reads the file. No file: an empty setup, nothing to say. A damaged one: an empty setup,
    // the file copied aside, and `damaged()` names the copy until the next good save.
    AutomationSetup load();
    // Writes the setup atomically; false when the disk refused.
    bool save(const AutomationSetup& setup);

    const std::filesystem::path& path() const { return _path; }
    // Where the damaged file was copied, while it has not been replaced.
    const std::optional<std::filesystem::path>& damaged() const { return _damaged; }

  private:
    std::filesystem::path _path;
    std::optional<std::filesystem::path> _damaged;
};

const char* category_kind_text(AutomationCategory::Kind kind);
const char* step_kind_text(ClockStep::Kind kind);
// "Mon".."Sun" for 0..6.
const char* weekday_text(int day);

}  // namespace quorvel
