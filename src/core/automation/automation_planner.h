#pragma once
// The automation's plan: what plays from the moment the playing track gives way, step by step of
// the hour clocks, every choice keeping the rules (a jingle at most every N songs, artist
// separation, no title again within hours, no cart again within minutes). When no track keeps
// every rule the rules are relaxed in a fixed order, and the plan says which and why:
//   1. the artist separation, halved;   2. the artist separation, dropped;
//   3. the title repeat, halved;        4. the title repeat, dropped;
// and when even then no track can be placed, the step is left out and that is said.
// Requests (what the performer queued) take the place of the next songs, after any jingle, cart,
// stop or post that is due. A post starts what follows at its minute exactly; what would run
// over it is cut there, and the gap before it is filled with the tracks that best fit.
// Times are local seconds since 1970-01-01 00:00 (a Thursday), so that a plan can cross days.
// The runner keeps what has played and hands out the plan; it is plain code, driven by the
// program's tick and by the simulator alike. One thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/automation/automation_setup.h"
#include "core/automation/category_index.h"

namespace quorvel {

enum class AutomationMode { manual, live_assist, automatic };
const char* automation_mode_text(AutomationMode mode);  // "manual", "live assist", "automatic"

// 0 Monday .. 6 Sunday, and 0..23, of local seconds since 1970.
int weekday_of(double local_seconds);
int hour_of(double local_seconds);

// Where the clock stands: the hour being played, its next step, and how often its steps have
// come round in it.
struct ClockCursor {
    double hour = -1.0;  // local seconds of the hour's start; below 0: not started
    std::size_t step = 0;
    int pass = 0;
    bool operator==(const ClockCursor&) const = default;
};

struct PlanItem {
    enum class Kind { song, jingle, request };
    Kind kind = Kind::song;
    std::uint32_t track = CategoryIndex::NONE;
    std::string path;
    double start = 0.0;              // as planned
    double length = 0.0;             // how long it plays if nothing cuts it
    std::optional<double> hard_at;   // starts at this moment exactly (a post)
    std::optional<double> cut_at;    // gives way at this moment (the post after it)
    bool stop_after = false;         // live assist: the deck stops when it ends
    std::vector<std::string> carts;  // fired as it starts
    std::string placed;              // "Drive, step 3: a song from Rock"
    std::string relaxed;             // empty, or which rule was relaxed and why
    // The clock and the rotation as they stand once this item has started.
    ClockCursor cursor;
    std::string rotation_category;
    std::size_t rotation_next = 0;
    // The clock's place it fills ("hour:step:round:kind"), so that a plan made again keeps what
    // the last one chose there while it still keeps the rules: the queue the presenter reads
    // does not change under them.
    std::string slot;
};

struct Plan {
    std::vector<PlanItem> items;
    // Live assist: the deck stops when the playing track ends.
    bool stop_after_playing = false;
    // Steps left out and why ("No track of Rock could be placed."), once each.
    std::vector<std::string> notes;
    double ends = 0.0;  // when the last item gives way
};

// What has played, as the rules need it. Entries older than any rule looks back are dropped.
struct PlayHistory {
    std::unordered_map<std::uint32_t, double> artist_last;
    std::unordered_map<std::uint32_t, double> title_last;
    std::unordered_map<std::string, double> cart_last;
    std::unordered_map<std::string, std::size_t> rotation;
    std::unordered_map<std::string, std::size_t> cart_rotation;
    int songs_since_jingle = 0;
    ClockCursor cursor;
};

class AutomationRunner {
  public:
    // A gap before a post this short is left silent rather than filled with a few seconds of a
    // song.
    static constexpr double POST_SLACK = 3.0;
    // From this far before a post the gap is filled with the track that fits it best.
    static constexpr double FIT_WINDOW = 900.0;
    // Tracks looked at for the best fit.
    static constexpr std::size_t FIT_CANDIDATES = 400;
    // A plan holds at most this many items, whatever the clocks say.
    static constexpr std::size_t MAX_ITEMS = 2000;

    AutomationRunner(std::shared_ptr<const CategoryIndex> index, AutomationSetup setup);

    void set_mode(AutomationMode mode) { _mode = mode; }
    AutomationMode mode() const { return _mode; }
    void set_library(std::shared_ptr<const CategoryIndex> index);
    void set_setup(AutomationSetup setup);
    const AutomationSetup& setup() const { return _setup; }
    const CategoryIndex& index() const { return *_index; }

    // Plans from `from` (when the playing track gives way; `now` without one) until `until`,
    // with the requests (paths in playing order) placed first among the songs. A post between
    // `now` and `from` cuts the playing track. `playing` is the path on air, if any. The plan
    // is kept and returned.
    const Plan& replan(double now, double from, double until,
                       const std::vector<std::string>& requests, const std::string& playing = {});
    const Plan& plan() const { return _plan; }
    // Tracks no plan places (the performer took them off the queue), until set again.
    void set_avoid(const std::vector<std::string>& paths);

    // `path` started on the main output at `at`, whoever started it. What the plan said of it,
    // when it was planned; the plan loses it and everything before it.
    std::optional<PlanItem> started(const std::string& path, double at);
    // What played before the runner was there (the library's history after a restart): it counts
    // for the rules, the clock stays where it is.
    void remember(const std::string& path, double at);
    const PlayHistory& history() const { return _history; }

  private:
    struct Work;
    void _note(PlayHistory& h, const PlanItem& item, double at) const;

    std::shared_ptr<const CategoryIndex> _index;
    AutomationSetup _setup;
    AutomationMode _mode = AutomationMode::manual;
    PlayHistory _history;
    Plan _plan;
    std::vector<std::string> _avoid;
};

}  // namespace quorvel
