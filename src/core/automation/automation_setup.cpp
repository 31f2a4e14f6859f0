/*
 * Turns an automation setup into JSON text and back, keeps it on disk, and answers which clock
 * plays in a given hour. Reading goes from AutomationFile::load through automation_from_json to
 * parse, whose helpers throw Bad at the first value that does not fit, so a setup is taken whole
 * or not at all. Writing goes from save through automation_to_json to an atomic write. Both
 * directions share the words for the kinds, and load and save share the note of where a damaged
 * file was copied.
 */
#include "core/automation/automation_setup.h"

#include <algorithm>
#include <system_error>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/json_depth.h"

namespace quorvel {

namespace {

// Bounds a damaged or hostile file cannot pass: far beyond any real setup.
constexpr std::size_t MAX_ITEMS = 10000;
constexpr std::size_t MAX_TEXT = 4096;

constexpr AutomationCategory::Kind CATEGORY_KINDS[] = {
    AutomationCategory::Kind::folder, AutomationCategory::Kind::genre,
    AutomationCategory::Kind::artist, AutomationCategory::Kind::album,
    AutomationCategory::Kind::playlist};
constexpr ClockStep::Kind STEP_KINDS[] = {ClockStep::Kind::song, ClockStep::Kind::jingle,
                                          ClockStep::Kind::cart, ClockStep::Kind::stop,
                                          ClockStep::Kind::post};

// Thrown by the parsing helpers and caught in automation_from_json, so no level in between has to
// pass an error on.
struct Bad {
    std::string why;
};

// A missing key gives a shared null that outlives the call, which the callers turn into their
// default. A key that is there but holds null is refused, and so is 5.0 where a whole number is
// asked for. The parser stores 5 as unsigned and -5 as signed, so both have to pass as
// number_integer.
const Json& member(const Json& object, const char* key, Json::value_t type) {
    static const Json none;
    const auto it = object.find(key);
    if (it == object.end()) return none;
    const bool fits = it->type() == type || (type == Json::value_t::number_integer &&
                                             it->type() == Json::value_t::number_unsigned);
    if (!fits) throw Bad{std::string("\"") + key + "\" has the wrong kind of value"};
    return *it;
}

std::string text(const Json& object, const char* key) {
    const Json& v = member(object, key, Json::value_t::string);
    if (v.is_null()) return {};
    std::string s = v.get<std::string>();
    if (s.size() > MAX_TEXT) throw Bad{std::string("\"") + key + "\" is too long"};
    return s;
}

// A missing key gives 0. An unsigned value too large for long long comes out negative,
// 18446744073709551615 as -1, and is refused because the callers pass 0 as the lower bound.
int whole(const Json& object, const char* key, int low, int high) {
    const Json& v = member(object, key, Json::value_t::number_integer);
    if (v.is_null()) return 0;
    const auto n = v.get<long long>();
    if (n < low || n > high) throw Bad{std::string("\"") + key + "\" is out of range"};
    return static_cast<int>(n);
}

// A missing list comes back as null, which has size 0 and gives a loop nothing to visit.
const Json& list(const Json& object, const char* key) {
    const Json& v = member(object, key, Json::value_t::array);
    if (v.size() > MAX_ITEMS) throw Bad{std::string("\"") + key + "\" holds too many items"};
    return v;
}

// Compares with the same text function the writer uses, so each word is spelled in one place. A
// missing kind arrives as an empty text and throws. A kind left out of the array could be written
// but not read back.
template <typename Kind, std::size_t N>
Kind kind_of(const std::string& name, const Kind (&kinds)[N], const char* (*text_of)(Kind)) {
    for (Kind k : kinds) {
        if (name == text_of(k)) return k;
    }
    throw Bad{"unknown kind \"" + name + "\""};
}

// Checks values, not the links between them: a row may name a clock that does not exist, and names
// may repeat, in which case the lookups take the first.
AutomationSetup parse(const Json& root) {
    if (!root.is_object()) throw Bad{"it is not a map"};
    AutomationSetup setup;
    for (const Json& c : list(root, "categories")) {
        if (!c.is_object()) throw Bad{"a category is not a map"};
        setup.categories.push_back({text(c, "name"),
                                    kind_of(text(c, "kind"), CATEGORY_KINDS, category_kind_text),
                                    text(c, "value")});
    }
    for (const Json& c : list(root, "clocks")) {
        if (!c.is_object()) throw Bad{"a clock is not a map"};
        HourClock clock{text(c, "name"), {}};
        for (const Json& s : list(c, "steps")) {
            if (!s.is_object()) throw Bad{"a step is not a map"};
            ClockStep step;
            step.kind = kind_of(text(s, "kind"), STEP_KINDS, step_kind_text);
            step.category = text(s, "category");
            for (const Json& key : list(s, "carts")) {
                if (!key.is_string()) throw Bad{"a cart is not a text"};
                step.carts.push_back(key.get<std::string>().substr(0, MAX_TEXT));
            }
            step.minute = whole(s, "minute", 0, 59);
            clock.steps.push_back(std::move(step));
        }
        setup.clocks.push_back(std::move(clock));
    }
    for (const Json& h : list(root, "hours")) {
        if (!h.is_object()) throw Bad{"an hours row is not a map"};
        ClockHours row;
        for (const Json& d : list(h, "days")) {
            // Compared as long long before it is narrowed: as an int, 4294967297 could turn into 1
            // and pass for a Tuesday.
            if (!d.is_number_integer() || d.get<long long>() < 0 || d.get<long long>() > 6)
                throw Bad{"a day is not 0 to 6"};
            row.days.push_back(d.get<int>());
        }
        row.from = whole(h, "from", 0, 24);
        // A missing key would read as 0, and a row that ends at 0 covers no hour.
        row.to = h.contains("to") ? whole(h, "to", 0, 24) : 24;
        row.clock = text(h, "clock");
        setup.hours.push_back(std::move(row));
    }
    const Json& r = member(root, "rules", Json::value_t::object);
    if (!r.is_null()) {
        setup.rules.jingle_every = whole(r, "jingle_every", 0, 1000);
        setup.rules.jingle_category = text(r, "jingle_category");
        setup.rules.artist_separation_minutes = whole(r, "artist_separation_minutes", 0, 100000);
        setup.rules.title_repeat_hours = whole(r, "title_repeat_hours", 0, 10000);
        setup.rules.cart_repeat_minutes = whole(r, "cart_repeat_minutes", 0, 100000);
    }
    return setup;
}

}  // namespace

// These words are the file format: changing one makes files saved with the old word count as
// damaged. The last return is for a value outside the enum.
const char* category_kind_text(AutomationCategory::Kind kind) {
    switch (kind) {
        case AutomationCategory::Kind::folder:
            return "folder";
        case AutomationCategory::Kind::genre:
            return "genre";
        case AutomationCategory::Kind::artist:
            return "artist";
        case AutomationCategory::Kind::album:
            return "album";
        case AutomationCategory::Kind::playlist:
            return "playlist";
    }
    return "genre";
}

const char* step_kind_text(ClockStep::Kind kind) {
    switch (kind) {
        case ClockStep::Kind::song:
            return "song";
        case ClockStep::Kind::jingle:
            return "jingle";
        case ClockStep::Kind::cart:
            return "cart";
        case ClockStep::Kind::stop:
            return "stop";
        case ClockStep::Kind::post:
            return "post";
    }
    return "song";
}

const char* weekday_text(int day) {
    static const char* const NAMES[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return day >= 0 && day < 7 ? NAMES[day] : "?";
}

const AutomationCategory* AutomationSetup::category(const std::string& name) const {
    for (const AutomationCategory& c : categories) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

const HourClock* AutomationSetup::clock(const std::string& name) const {
    for (const HourClock& c : clocks) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Looks at every row, so the last one that fits wins. With Monday 0 to 24 on A and then Monday 18
// to 22 on B, hour 19 gives B and hour 22 gives A again. No hour fits a row whose from is not
// below its to, so a night from 22 to 6 takes two rows, 22 to 24 and 0 to 6.
const HourClock* AutomationSetup::clock_for(int weekday, int hour) const {
    const HourClock* chosen = clocks.empty() ? nullptr : &clocks.front();
    for (const ClockHours& row : hours) {
        if (hour < row.from || hour >= row.to) continue;
        if (std::find(row.days.begin(), row.days.end(), weekday) == row.days.end()) continue;
        // A row that names an unknown clock leaves the choice made so far, so its hours still have
        // a clock.
        if (const HourClock* c = clock(row.clock)) chosen = c;
    }
    return chosen;
}

std::string automation_to_json(const AutomationSetup& setup) {
    Json root = Json::object();
    Json categories = Json::array();
    for (const AutomationCategory& c : setup.categories) {
        categories.push_back(
            {{"name", c.name}, {"kind", category_kind_text(c.kind)}, {"value", c.value}});
    }
    root["categories"] = std::move(categories);
    Json clocks = Json::array();
    for (const HourClock& c : setup.clocks) {
        Json steps = Json::array();
        for (const ClockStep& s : c.steps) {
            Json step = {{"kind", step_kind_text(s.kind)}};
            // What is left out here parse fills in with the same empty text, empty list or 0, so
            // nothing is lost. A post writes its minute even when it is 0.
            if (!s.category.empty()) step["category"] = s.category;
            if (!s.carts.empty()) step["carts"] = s.carts;
            if (s.kind == ClockStep::Kind::post || s.minute != 0) step["minute"] = s.minute;
            steps.push_back(std::move(step));
        }
        clocks.push_back({{"name", c.name}, {"steps", std::move(steps)}});
    }
    root["clocks"] = std::move(clocks);
    Json hours = Json::array();
    for (const ClockHours& h : setup.hours) {
        hours.push_back({{"days", h.days}, {"from", h.from}, {"to", h.to}, {"clock", h.clock}});
    }
    root["hours"] = std::move(hours);
    const AutomationRules& r = setup.rules;
    root["rules"] = {{"jingle_every", r.jingle_every},
                     {"jingle_category", r.jingle_category},
                     {"artist_separation_minutes", r.artist_separation_minutes},
                     {"title_repeat_hours", r.title_repeat_hours},
                     {"cart_repeat_minutes", r.cart_repeat_minutes}};
    return root.dump(2) + "\n";
}

std::optional<AutomationSetup> automation_from_json(const std::string& text, std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<AutomationSetup> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (!json_depth_within(text, 32)) return fail("it is nested too deeply");
    // With false as the last argument, bad text gives a discarded value instead of an exception.
    // The helpers check a value's type before reading it, so Bad is what is left to catch.
    const Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return fail("it is not JSON");
    try {
        return parse(root);
    } catch (const Bad& bad) {
        return fail(bad.why);
    }
}

AutomationFile::AutomationFile(std::filesystem::path path) : _path(std::move(path)) {}

AutomationSetup AutomationFile::load() {
    _damaged.reset();
    std::error_code ec;
    if (!std::filesystem::exists(_path, ec)) return {};
    std::string text;
    std::optional<AutomationSetup> setup;
    // The size is asked first so that an oversized file is never read into memory. A failed size
    // or read, a file too large and a text that is no setup all lead to the copy below.
    const auto size = std::filesystem::file_size(_path, ec);
    if (!ec && size <= MAX_BYTES && read_whole_file(_path, text))
        setup = automation_from_json(text, nullptr);
    if (setup) return *setup;
    // Kept aside under a name no earlier copy holds, so that no copy is ever written over.
    for (int n = 1; n < 1000; ++n) {
        // The damaged file itself stays in place, so a later load meets it again and takes the
        // next free name: with .damaged and .damaged.2 there, n reaches 3.
        auto aside = _path;
        aside += n == 1 ? ".damaged" : ".damaged." + std::to_string(n);
        if (std::filesystem::exists(aside, ec)) continue;
        // Without options copy_file reports an error if the target exists, so a file that appeared
        // since the check is kept too. After a failed copy damaged() stays empty.
        std::filesystem::copy_file(_path, aside, ec);
        if (!ec) _damaged = aside;
        break;
    }
    return {};
}

bool AutomationFile::save(const AutomationSetup& setup) {
    auto temp = _path;
    temp.replace_filename("automation.tmp");
    std::error_code ec;
    std::filesystem::create_directories(_path.parent_path(), ec);
    if (!atomic_write_file(_path, temp, automation_to_json(setup))) return false;
    // Cleared only after a good write, so a failed save still leaves the copy's name to show.
    _damaged.reset();
    return true;
}

}  // namespace quorvel
