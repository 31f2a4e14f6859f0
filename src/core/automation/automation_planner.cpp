/*
 * Plans the coming items of an automated show from hourly clocks, category rotations and
 * separation rules. `replan` copies the play history into a `Work`, walks the clock's steps from
 * the history's cursor and moves a planned time `t` forward with each item placed. The real
 * history stays as it was until `started` or `remember` reports a play. Each planned item carries
 * the cursor and rotation that follow it, and `started` writes these back so that the next
 * `replan` resumes there. The previous plan's choices are tried first, so planning again changes
 * little.
 */
#include "core/automation/automation_planner.h"

#include <cmath>
#include <deque>

namespace quorvel {

namespace {

// Times are seconds of local time counted from midnight of 1970-01-01, so multiples of DAY are
// midnights and multiples of HOUR are full hours.
constexpr double HOUR = 3600.0;
constexpr double DAY = 86400.0;
// Rounds of one hour's steps that place nothing before the plan moves to the next hour.
constexpr int EMPTY_PASSES = 1;

// Rounds to a tenth first, so the test for a whole number and the singular both see the rounded
// value: 1.04 gives "1 minute", 30 gives "30 minutes" and 22.5 keeps four characters of
// "22.500000".
std::string minutes_text(double minutes) {
    const double whole = std::round(minutes * 10.0) / 10.0;
    std::string text = std::fmod(whole, 1.0) == 0.0 ? std::to_string(static_cast<long>(whole))
                                                    : std::to_string(whole).substr(0, 4);
    return text + (whole == 1.0 ? " minute" : " minutes");
}

// Takes the time of day out of a full local time: 52200 seconds into a day gives "14:30".
std::string post_text(double at) {
    const long s = static_cast<long>(std::fmod(at, DAY));
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld", s / 3600, (s / 60) % 60);
    return text;
}

}  // namespace

const char* automation_mode_text(AutomationMode mode) {
    switch (mode) {
        case AutomationMode::manual:
            return "manual";
        case AutomationMode::live_assist:
            return "live assist";
        case AutomationMode::automatic:
            return "automatic";
    }
    // Reached only when the value is none of the enumerators.
    return "manual";
}

// Counts from Monday as 0: day 0 gives (0 + 3) % 7 = 3, a Thursday. The floor and the added 7 keep
// days before 1970 in range: day -4 gives -1, then 6, a Sunday.
int weekday_of(double local_seconds) {
    const auto day = static_cast<long long>(std::floor(local_seconds / DAY));
    return static_cast<int>(((day + 3) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
}

// The floor makes times before 1970 count from their own midnight: -1 gives 86399 and so hour 23.
// The final % 24 catches a tiny negative time whose sum rounds up to a full day.
int hour_of(double local_seconds) {
    const double in_day = local_seconds - std::floor(local_seconds / DAY) * DAY;
    return static_cast<int>(in_day / HOUR) % 24;
}

// A null index is replaced by an empty one here and in `set_library`, so the other methods use
// `_index` without a check.
AutomationRunner::AutomationRunner(std::shared_ptr<const CategoryIndex> index,
                                   AutomationSetup setup)
    : _index(index ? std::move(index) : std::make_shared<CategoryIndex>()),
      _setup(std::move(setup)) {}

void AutomationRunner::set_library(std::shared_ptr<const CategoryIndex> index) {
    // Track numbers change with the index: what the rules remember goes by them, and the plan's
    // items are found again by their paths (one whose file left the library is dropped).
    _history.artist_last.clear();
    // Rotations and cart times stay, because they are keyed by text and not by track number.
    _history.title_last.clear();
    _index = index ? std::move(index) : std::make_shared<CategoryIndex>();
    std::erase_if(_plan.items, [&](PlanItem& item) {
        item.track = _index->find(item.path);
        return item.track == CategoryIndex::NONE;
    });
}

// Takes effect at the next `replan`; the present plan keeps its items.
void AutomationRunner::set_avoid(const std::vector<std::string>& paths) {
    _avoid = paths;
}

// A cursor and a plan made for other clocks mean nothing under the new ones, so both are dropped.
// The times of past plays stay, so the separation rules still hold across the change.
void AutomationRunner::set_setup(AutomationSetup setup) {
    _setup = std::move(setup);
    _history.cursor = {};
    _plan = {};
}

// Writes one play into `h`, which is either the real history or the copy a plan is being made on;
// both must count alike, or a plan would break rules once it is played. A jingle only restarts the
// song count and leaves no artist or title time.
void AutomationRunner::_note(PlayHistory& h, const PlanItem& item, double at) const {
    const AutomationRules& rules = _setup.rules;
    if (item.kind == PlanItem::Kind::jingle) {
        h.songs_since_jingle = 0;
    } else if (item.track != CategoryIndex::NONE) {
        ++h.songs_since_jingle;
        if (const auto artist = _index->artist(item.track); artist != CategoryIndex::NONE)
            h.artist_last[artist] = at;
        h.title_last[_index->title(item.track)] = at;
    }
    for (const std::string& key : item.carts) h.cart_last[key] = at;
    // What no rule looks back to any more is forgotten, so a week of play stays small.
    const auto prune = [at](auto& map, double window) {
        // Small maps are left alone, so the full scan runs only from 4096 entries on.
        if (map.size() < 4096) return;
        // A rule blocks while the age is below its window, so an entry older than the full window
        // can block nothing later, nor can it under the halved windows of `pick`.
        std::erase_if(map, [&](const auto& kv) { return at - kv.second > window; });
    };
    prune(h.artist_last, rules.artist_separation_minutes * 60.0);
    prune(h.title_last, rules.title_repeat_hours * HOUR);
    prune(h.cart_last, rules.cart_repeat_minutes * 60.0);
}

// The scratch state of one `replan`, which fills it by position: a field added or moved here must
// be added or moved in that initializer too.
struct AutomationRunner::Work {
    const AutomationRunner& r;
    const CategoryIndex& ix;
    const AutomationSetup& setup;
    // A copy, so that planned plays count for the rules of later picks without touching what was
    // really played.
    PlayHistory h;
    Plan plan;
    // Tracks that may not be picked: the one playing, the requests, the avoided ones and those
    // already placed. No level of relaxation lifts this.
    std::unordered_set<std::uint32_t> in_use;
    std::unordered_set<std::string> said;
    std::deque<std::uint32_t> requests;
    // Carts wait here for the next item placed, whatever its kind, and go with it.
    std::vector<std::string> pending_carts;
    // Set by a post: the next item placed starts at exactly this time instead of at `t`.
    std::optional<double> hard_next;
    // What the last plan chose at each place of the clock: the track and the rotation after it.
    std::unordered_map<std::string, std::pair<std::uint32_t, std::size_t>> prefer;
    double now = 0.0;
    // Where the next item would start. It can step back when a post cuts the item before it.
    double t = 0.0;

    void note(std::string text) {
        // Each sentence appears once in a plan, however many steps run into the same problem.
        if (said.insert(text).second) plan.notes.push_back(std::move(text));
    }

    struct Pick {
        std::uint32_t id;
        std::size_t next;
        std::string relaxed;
    };

    // A track of `category` by its rotation: the first one on from where the rotation stands
    // that keeps the rules, or within FIT_WINDOW of a post the one whose length best fills
    // `gap`. The rules are relaxed in their order when none keeps them all.
    std::optional<Pick> pick(const std::string& category, bool jingle, std::optional<double> gap) {
        const std::vector<std::uint32_t>* members = ix.members(category);
        if (!members) {
            note("There is no category " + category + ".");
            return std::nullopt;
        }
        if (members->empty()) {
            note("The category " + category + " has no tracks.");
            return std::nullopt;
        }
        const std::size_t size = members->size();
        // The remainder keeps the place valid when the category has become shorter since the
        // rotation was stored.
        const std::size_t start = h.rotation[category] % size;
        const double sep = setup.rules.artist_separation_minutes * 60.0;
        const double repeat = setup.rules.title_repeat_hours * HOUR;
        // With 60 minutes of artist separation and 4 hours of title repeat, the levels use 60
        // min/4 h, 30 min/4 h, 0/4 h, 0/2 h and 0/0. Jingles have level 0 only, where neither rule
        // is tested for them.
        for (int level = 0; level <= (jingle ? 0 : 4); ++level) {
            // With a rule switched off, its levels would only repeat the search before them, so
            // they are skipped.
            if ((level == 1 || level == 2) && sep <= 0.0) continue;
            if ((level == 3 || level == 4) && repeat <= 0.0) continue;
            const double artist_window = level == 0 ? sep : level == 1 ? sep / 2 : 0.0;
            const double title_window = level <= 2 ? repeat : level == 3 ? repeat / 2 : 0.0;
            std::optional<Pick> best;
            double best_score = 0.0;
            std::size_t looked = 0;
            for (std::size_t k = 0; k < size; ++k) {
                const std::size_t place = (start + k) % size;
                const std::uint32_t id = (*members)[place];
                if (in_use.count(id)) continue;
                if (!jingle) {
                    const auto artist = ix.artist(id);
                    if (artist_window > 0.0 && artist != CategoryIndex::NONE) {
                        const auto it = h.artist_last.find(artist);
                        // A track whose last play is exactly one window ago passes. A last play
                        // later than `t` gives a negative age and blocks as well.
                        if (it != h.artist_last.end() && t - it->second < artist_window) continue;
                    }
                    if (title_window > 0.0) {
                        const auto it = h.title_last.find(ix.title(id));
                        if (it != h.title_last.end() && t - it->second < title_window) continue;
                    }
                }
                // Without a gap to fit, the first track that passes wins, and the rotation goes on
                // after it.
                if (!gap) return Pick{id, (place + 1) % size, relaxed_text(level, category)};
                // For a gap of 200 seconds, 210 scores 10, 230 scores 30 and 190 scores 1e9 + 10,
                // so 210 wins. Among short tracks alone, 190 beats 150, whose score is 1e9 + 50. A
                // tie stays with the track earlier in the rotation.
                const double length = ix.length(id);
                // Long enough and least over first; else the longest, and the gap goes on.
                const double score = length >= *gap ? length - *gap : 1e9 + (*gap - length);
                if (!best || score < best_score) {
                    best = Pick{id, (place + 1) % size, relaxed_text(level, category)};
                    best_score = score;
                }
                // Counts only tracks that passed the rules, so blocked ones do not use up the
                // choice.
                if (++looked >= FIT_CANDIDATES) break;
            }
            if (best) return best;
        }
        // The last level searched has no window left to block a track, so coming here means that
        // every member is in `in_use`.
        note("No track of " + category + " could be placed: every one is queued already.");
        return std::nullopt;
    }

    std::string relaxed_text(int level, const std::string& category) const {
        const int sep = setup.rules.artist_separation_minutes;
        const int hours = setup.rules.title_repeat_hours;
        std::string what;
        switch (level) {
            case 0:
                return {};
            case 1:
                what = "Artist separation relaxed to " + minutes_text(sep / 2.0);
                break;
            case 2:
                what = "Artist separation dropped";
                break;
            case 3:
                // Half of the repeat in minutes is hours * 60 / 2, so 3 hours reads "90 minutes".
                what = std::string(sep > 0 ? "Artist separation dropped, title" : "Title") +
                       " repeat relaxed to " + minutes_text(hours * 30.0);
                break;
            default:
                what =
                    sep > 0 ? "Artist separation and title repeat dropped" : "Title repeat dropped";
                break;
        }
        return what + ": no track of " + category + " kept every rule.";
    }

    // Puts the item at the end of the plan and moves `t` to its end. `item.track` must be a valid
    // number of the index. The cursor must already stand where planning should resume after this
    // item, because it is stored with the item.
    void place(PlanItem item) {
        item.start = t;
        if (hard_next) {
            item.hard_at = *hard_next;
            item.start = *hard_next;
            hard_next.reset();
        }
        item.carts = std::move(pending_carts);
        pending_carts.clear();
        item.length = ix.length(item.track);
        item.path = ix.path(item.track);
        t = item.start + item.length;
        // Noted before the next pick, so that the rules see this item as played at its planned
        // start.
        r._note(h, item, item.start);
        item.cursor = h.cursor;
        in_use.insert(item.track);
        plan.items.push_back(std::move(item));
    }

    // A request in the place of the song step `placed` names.
    bool place_request(const std::string& placed) {
        if (requests.empty()) return false;
        PlanItem item;
        item.kind = PlanItem::Kind::request;
        item.track = requests.front();
        requests.pop_front();
        item.placed = "A request, in place of " + placed;
        place(std::move(item));
        return true;
    }

    // Names a place by hour, step, round and tag, such as "7200:5:0:s". The tag is needed because
    // the song of index 4 and a jingle due before the song of index 5 both see step 5.
    std::string slot_of(char tag) const {
        return std::to_string(static_cast<long long>(h.cursor.hour)) + ':' +
               std::to_string(h.cursor.step) + ':' + std::to_string(h.cursor.pass) + ':' + tag;
    }

    // Whether `id` may still go at `t` as it did: free, in its category, keeping every rule.
    bool still_fits(std::uint32_t id, const std::string& category, bool jingle) const {
        if (id >= ix.size() || in_use.count(id) || !ix.in(id, category)) return false;
        if (jingle) return true;
        const double sep = setup.rules.artist_separation_minutes * 60.0;
        const double repeat = setup.rules.title_repeat_hours * HOUR;
        if (const auto artist = ix.artist(id); sep > 0.0 && artist != CategoryIndex::NONE) {
            const auto it = h.artist_last.find(artist);
            if (it != h.artist_last.end() && t - it->second < sep) return false;
        }
        const auto it = h.title_last.find(ix.title(id));
        return repeat <= 0.0 || it == h.title_last.end() || t - it->second >= repeat;
    }

    // `tag` names the kind of place for a choice kept from plan to plan; 0 for none (a fill,
    // whose best fit follows from what comes before it).
    bool place_pick(const std::string& category, PlanItem::Kind kind, std::string placed,
                    std::optional<double> gap = std::nullopt, char tag = 0) {
        const bool jingle = kind == PlanItem::Kind::jingle;
        const std::string slot = tag ? slot_of(tag) : std::string();
        std::optional<Pick> chosen;
        // The old choice brings its old rotation along, so the picks after it in the same category
        // tend to stay as they were too.
        if (const auto kept = prefer.find(slot);
            tag && kept != prefer.end() && still_fits(kept->second.first, category, jingle))
            chosen = Pick{kept->second.first, kept->second.second, {}};
        if (!chosen) chosen = pick(category, jingle, gap);
        // `pick` has already noted the reason.
        if (!chosen) return false;
        h.rotation[category] = chosen->next;
        PlanItem item;
        item.kind = kind;
        item.track = chosen->id;
        item.placed = std::move(placed);
        item.relaxed = chosen->relaxed;
        // Stored so that `started` can move the real rotation once the item plays; until then only
        // the copy has moved.
        item.rotation_category = category;
        item.rotation_next = chosen->next;
        item.slot = slot;
        place(std::move(item));
        return true;
    }

    // The jingle every N songs, when one is due before the next song.
    void jingle_if_due() {
        const AutomationRules& rules = setup.rules;
        if (rules.jingle_every <= 0 || h.songs_since_jingle < rules.jingle_every) return;
        if (rules.jingle_category.empty()) return;
        const std::string placed =
            "A jingle every " + std::to_string(rules.jingle_every) + " songs";
        if (!place_pick(rules.jingle_category, PlanItem::Kind::jingle, placed, std::nullopt, 'j')) {
            note("The jingle every " + std::to_string(rules.jingle_every) +
                 " songs was left out: no jingle of " + rules.jingle_category + " was free.");
            // Only the plan's copy is reset, so the next `replan` counts from the songs really
            // played.
            h.songs_since_jingle = 0;  // said once, tried again N songs on
        }
    }

    // The step's minute within the cursor's hour: minute 30 in the hour from 7200 gives 9000.
    double post_at(const ClockStep& step) const { return h.cursor.hour + step.minute * 60.0; }

    // The step the clock plays to fill before a post: the song step before it, else its first.
    const ClockStep* fill_step(const HourClock& clock, std::size_t post) const {
        // Tests before it counts down, so a post at index 0 skips the loop without the unsigned
        // index wrapping round.
        for (std::size_t i = post; i-- > 0;) {
            if (clock.steps[i].kind == ClockStep::Kind::song) return &clock.steps[i];
        }
        for (const ClockStep& s : clock.steps) {
            if (s.kind == ClockStep::Kind::song) return &s;
        }
        return nullptr;
    }

    // A post later in this hour's first round whose moment has come: the steps before it are
    // left out and it is next.
    void skip_to_due_post(const HourClock& clock) {
        // Posts count in the first round only; later rounds repeat the steps without them.
        if (h.cursor.pass != 0) return;
        for (std::size_t i = h.cursor.step; i < clock.steps.size(); ++i) {
            const ClockStep& s = clock.steps[i];
            if (s.kind != ClockStep::Kind::post) continue;
            const double at = post_at(s);
            // With the cursor at step 3, a post at index 6 due at 9000 and `t` at 9050, three
            // steps are left out. A post already next needs no skip, and one before `now` is past.
            if (at >= now && at <= t && i > h.cursor.step) {
                note(std::to_string(i - h.cursor.step) + " steps of " + clock.name +
                     " were left out to make the " + post_text(at) + " post.");
                h.cursor.step = i;
            }
            return;
        }
    }

    // Fills the time up to the post, cuts what runs over it and makes the next item start on it. A
    // gap of at most POST_SLACK is left as it is.
    void post(const HourClock& clock, std::size_t index) {
        const ClockStep& step = clock.steps[index];
        const double at = post_at(step);
        if (h.cursor.pass != 0 || at < now) return;  // its moment has gone
        // What fills the gap leaves the clock before the post, so a plan made again meanwhile
        // still has it.
        h.cursor.step = index;
        const std::string name = clock.name + ", step " + std::to_string(index + 1);
        const ClockStep* filler = fill_step(clock, index);
        while (at - t > POST_SLACK && plan.items.size() < MAX_ITEMS) {
            const double gap = at - t;
            const std::string placed = name + ": filling up to the " + post_text(at) + " post";
            jingle_if_due();
            // The jingle may have used up the gap, so it is measured again before a song is added.
            if (at - t <= POST_SLACK) break;
            if (place_request(placed)) continue;
            // Far from the post, the filler follows the plain rotation; the length matters only
            // once the gap is within FIT_WINDOW.
            if (!filler || !place_pick(filler->category, PlanItem::Kind::song, placed,
                                       gap <= FIT_WINDOW ? std::optional(gap) : std::nullopt)) {
                note("Nothing filled the gap before the " + post_text(at) + " post.");
                break;
            }
        }
        h.cursor.step = index + 1;
        // With an empty plan there is nothing here to cut, and only the `hard_at` of the next item
        // tells of the post.
        if (!plan.items.empty() && plan.items.back().start + plan.items.back().length > at)
            plan.items.back().cut_at = at;
        // Moves `t` back after an overrun or forward over a small gap, so planning goes on from
        // the post itself.
        t = at;
        hard_next = at;
    }

    void step(const HourClock& clock, std::size_t index, AutomationMode mode) {
        const ClockStep& s = clock.steps[index];
        const std::string name = clock.name + ", step " + std::to_string(index + 1);
        switch (s.kind) {
            case ClockStep::Kind::post:
                post(clock, index);
                break;
            case ClockStep::Kind::song:
                h.cursor.step = index;  // a jingle before the song leaves the song to come
                jingle_if_due();
                // The song's own item must resume after this step, so the cursor moves on before
                // the song or the request is placed.
                h.cursor.step = index + 1;
                if (place_request(name + " (a song from " + s.category + ")")) break;
                place_pick(s.category, PlanItem::Kind::song, name + ": a song from " + s.category,
                           std::nullopt, 's');
                break;
            case ClockStep::Kind::jingle:
                place_pick(s.category, PlanItem::Kind::jingle,
                           name + ": a jingle from " + s.category, std::nullopt, 'J');
                break;
            case ClockStep::Kind::cart:
                cart(s, name);
                break;
            case ClockStep::Kind::stop:
                // In the other modes the step does nothing.
                if (mode != AutomationMode::live_assist) break;
                if (plan.items.empty()) {
                    // No planned item comes before the stop, so it falls to the track now playing.
                    plan.stop_after_playing = true;
                } else {
                    plan.items.back().stop_after = true;
                }
                break;
        }
    }

    // Chooses the next key in rotation that is outside its repeat window. When none is, the one
    // fired longest ago is used: with keys fired 10 and 20 minutes ago and a window of 30, the
    // second goes.
    void cart(const ClockStep& s, const std::string& name) {
        if (s.carts.empty()) return;
        const double window = setup.rules.cart_repeat_minutes * 60.0;
        const std::string key_of_step = name + "#carts";
        const std::size_t start = h.cart_rotation[key_of_step];
        std::optional<std::size_t> chosen, oldest;
        double oldest_at = 0.0;
        for (std::size_t k = 0; k < s.carts.size(); ++k) {
            const std::size_t i = (start + k) % s.carts.size();
            const auto it = h.cart_last.find(s.carts[i]);
            // A key that never fired gets a time so far back that it passes any window.
            const double last = it == h.cart_last.end() ? -1e300 : it->second;
            if (window <= 0.0 || t - last >= window) {
                chosen = i;
                break;
            }
            if (!oldest || last < oldest_at) {
                oldest = i;
                oldest_at = last;
            }
        }
        if (!chosen) {
            // Set for certain here: the step has at least one key, and each one that failed was
            // compared for the oldest.
            chosen = oldest;
            note("Cart repeat relaxed at " + name + ": every key of the step fired within " +
                 minutes_text(window / 60.0) + ".");
        }
        h.cart_rotation[key_of_step] = (*chosen + 1) % s.carts.size();
        pending_carts.push_back(s.carts[*chosen]);
    }
};

// Makes the plan again from the later of `now` and `from` until `until`, and past it while
// requests remain, up to MAX_ITEMS. The returned reference is to the stored plan, which
// `set_library`, `set_setup`, `started` and the next `replan` change.
const Plan& AutomationRunner::replan(double now, double from, double until,
                                     const std::vector<std::string>& requests,
                                     const std::string& playing) {
    Work w{*this, *_index, _setup, _history, {}, {}, {}, {}, {}, {}, {}, now, std::max(now, from)};
    for (const PlanItem& item : _plan.items) {
        // Fills and requests have no slot and are chosen afresh. If two items share a slot, the
        // first one counts.
        if (!item.slot.empty())
            w.prefer.emplace(item.slot, std::pair{item.track, item.rotation_next});
    }
    if (const auto id = _index->find(playing); id != CategoryIndex::NONE) w.in_use.insert(id);
    for (const std::string& path : requests) {
        const auto id = _index->find(path);
        // Drops a path the library does not have, a repeated request and a request for the track
        // now playing. This must run before the avoided tracks are entered, or their requests
        // would be dropped as well.
        if (id == CategoryIndex::NONE || !w.in_use.insert(id).second) continue;
        w.requests.push_back(id);
    }
    // A request wins over a track taken off the queue: the performer asked for it again.
    for (const std::string& path : _avoid) {
        if (const auto id = _index->find(path); id != CategoryIndex::NONE) w.in_use.insert(id);
    }
    ClockCursor& c = w.h.cursor;
    const double this_hour = std::floor(from / HOUR) * HOUR;
    // A cursor whose hour is over by `from` starts again: with `from` at 10:15, one in the 9:00
    // hour goes to step 0 of 10:00, while one in the 10:00 hour stays where it is.
    if (c.hour < 0.0 || c.hour + HOUR <= from) c = {this_hour, 0, 0};
    int empty_passes = 0;
    std::size_t placed_in_pass = w.plan.items.size();
    std::size_t guard = 0;
    // The counter ends the loop even when rounds go by without placing an item or moving `t`.
    while ((w.t < until || !w.requests.empty()) && w.plan.items.size() < MAX_ITEMS &&
           ++guard < 100000) {
        const HourClock* clock = _setup.clock_for(weekday_of(c.hour), hour_of(c.hour));
        if (!clock || clock->steps.empty()) {
            // No clock: the requests play as they are queued, and nothing else.
            if (w.requests.empty()) break;
            w.place_request("the queue");
            continue;
        }
        // The rest of the old hour's steps are dropped. After a track longer than an hour this
        // repeats until the cursor's hour contains `t`.
        if (w.t >= c.hour + HOUR) {
            c = {c.hour + HOUR, 0, 0};
            empty_passes = 0;
            placed_in_pass = w.plan.items.size();
            continue;
        }
        if (c.step >= clock->steps.size()) {
            empty_passes = w.plan.items.size() == placed_in_pass ? empty_passes + 1 : 0;
            placed_in_pass = w.plan.items.size();
            c.step = 0;
            ++c.pass;
            // The first empty round makes the count 1 and the steps run once more; a second in a
            // row makes it 2 and comes here.
            if (empty_passes > EMPTY_PASSES) {
                if (!w.requests.empty()) {
                    w.place_request("the queue");
                } else {
                    w.note(clock->name + " places no track.");
                    c = {c.hour + HOUR, 0, 0};
                    // `c.hour` is already the new hour, so `t` moves to its start and the silent
                    // rest of the old one is passed over.
                    w.t = std::max(w.t, c.hour);
                }
            }
            continue;
        }
        w.skip_to_due_post(*clock);
        // The cursor moves on before the step runs, so an item placed by it resumes after it; the
        // song and post steps set the cursor themselves where they need another place.
        const std::size_t index = c.step++;
        w.step(*clock, index, _mode);
    }
    w.plan.ends = w.t;
    _plan = std::move(w.plan);
    return _plan;
}

// Counts a play for the rules without touching the plan, the cursor or a rotation. A path the
// library does not have is ignored.
void AutomationRunner::remember(const std::string& path, double at) {
    PlanItem other;
    other.track = _index->find(path);
    if (other.track == CategoryIndex::NONE) return;
    if (!_setup.rules.jingle_category.empty() &&
        _index->in(other.track, _setup.rules.jingle_category))
        other.kind = PlanItem::Kind::jingle;
    _note(_history, other, at);
}

// Matches by track number, or by path when the library does not have the file. On a match the play
// enters the real history, and the item leaves the plan together with those before it, which were
// passed over. Otherwise the plan stays and nothing is returned.
std::optional<PlanItem> AutomationRunner::started(const std::string& path, double at) {
    const std::uint32_t id = _index->find(path);
    for (std::size_t k = 0; k < _plan.items.size(); ++k) {
        const PlanItem& item = _plan.items[k];
        if (id == CategoryIndex::NONE ? item.path != path : item.track != id) continue;
        // A copy, because the erase below destroys the item it comes from.
        PlanItem found = item;
        _note(_history, found, at);
        // From here the next `replan` goes on behind this item, even when items before it never
        // played.
        _history.cursor = found.cursor;
        if (!found.rotation_category.empty())
            _history.rotation[found.rotation_category] = found.rotation_next;
        _plan.items.erase(_plan.items.begin(), _plan.items.begin() + k + 1);
        return found;
    }
    // Not the plan's: it counts for the rules all the same.
    PlanItem other;
    other.track = id;
    if (id != CategoryIndex::NONE && !_setup.rules.jingle_category.empty() &&
        _index->in(id, _setup.rules.jingle_category))
        other.kind = PlanItem::Kind::jingle;
    _note(_history, other, at);
    return std::nullopt;
}

}  // namespace quorvel
