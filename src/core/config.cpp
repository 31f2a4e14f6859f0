/*
 * Holds the settings as one JSON tree laid over the built-in defaults and moves it between memory
 * and a file. Loading judges the file first and then swaps in a complete merged tree under
 * `_lock`; `check_file` uses the same judgement without needing a store. Typed reads go through
 * `get`, which hands out copies made under the lock. Changes raise the revision, and `set`, `load`
 * and `load_profile` then call the listeners after their own locked scope has ended. Saving takes
 * `_file_lock` first, then `_lock` just long enough to turn the tree into text.
 */
#include "config.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "atomic_file.h"
#include "json_depth.h"
#include "paths.h"

namespace quorvel {

namespace {

// The first key of a section creates it: `operator[]` turns a missing entry into an object, so the
// sections need no set-up of their own.
template <typename T>
void put(Json& tree, const SettingKey<T>& key, Json value) {
    tree[std::string(key.section)][std::string(key.key)] = std::move(value);
}

// The key's own default, as a new file holds it.
template <typename T>
void put(Json& tree, const SettingKey<T>& key) {
    put(tree, key, Json(key.default_value()));
}

// Overload resolution prefers this plain function to the template above, so a key of this kind is
// written as an explicit null and not as its `default_value()`.
void put(Json& tree, const SettingKey<OptionalText>& key) {
    put(tree, key, nullptr);  // no choice made: the system's default
}

Json make_defaults() {
    namespace k = keys;
    Json d = Json::object();
    put(d, k::audio::output.name);
    put(d, k::audio::monitor.name);
    put(d, k::audio::input.name);
    put(d, k::audio::sample_rate);
    put(d, k::audio::buffer_size);
    put(d, k::sfx::volume);
    put(d, k::sfx::voice_limit);
    put(d, k::sfx::slot_files);
    put(d, k::music::volume);
    put(d, k::music::pitch_step);
    put(d, k::music::max_pitch_up);
    put(d, k::music::max_pitch_down);
    put(d, k::music::pitch_fade_threshold);
    put(d, k::music::pitch_fade_duration);
    put(d, k::music::stop_on_pitch_fade);
    put(d, k::music::recover_on_pitch_up);
    put(d, k::music::default_fade_in_enabled);
    put(d, k::music::default_fade_out_enabled);
    put(d, k::music::default_fade_in);
    put(d, k::music::default_fade_out);
    // A new file starts with a two-second crossfade; a file without the setting has none.
    put(d, k::music::crossfade_duration, 2.0);
    put(d, k::music::duck_enabled);
    put(d, k::music::duck_amount);
    put(d, k::music::duck_release);
    put(d, k::cue::routing);
    put(d, k::mic::enabled);
    put(d, k::mic::gain);
    put(d, k::mic::muted);
    put(d, k::mic::talkover_enabled);
    put(d, k::mic::duck_level);
    put(d, k::mic::attack_time);
    put(d, k::mic::release_time);
    put(d, k::mic::push_to_talk);
    put(d, k::mic::push_to_talk_key);
    put(d, k::mic::monitor_mic);
    put(d, k::mic::route_to_main);
    put(d, k::cue_points::max_per_song);
    put(d, k::cue_points::restart_on_cue);
    put(d, k::ui::performance_mode);
    put(d, k::ui::font_size);
    put(d, k::ui::check_updates);
    // Profiles have no named key, so their section is added by hand. It has to be among the
    // defaults because `check_file` takes the program's section names from there.
    d[std::string(k::section::profiles)] = Json::object();
    return d;
}

// Empty as the settings rules mean it: null, false, zero, an empty text, list or map. The JSON
// library's empty() is false for every scalar, so a profile stored as "" or 0 would load.
bool is_empty_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return !value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            // All number kinds are compared as a double, so 0, 0.0 and -0.0 are alike empty.
            return value.get<double>() == 0.0;
        case Json::value_t::string:
            return value.get_ref<const std::string&>().empty();
        default:
            return value.empty();
    }
}

}  // namespace

// Built on the first call, which C++ makes thread-safe for a local static, and never changed
// afterwards. Users that need to alter the tree copy it first.
const Json& DEFAULTS() {
    static const Json defaults = make_defaults();
    return defaults;
}

// Goes down only where both sides hold a map. Base {"a": {"x": 1, "y": 2}} with override {"a":
// {"x": 5}, "b": 3} gives {"a": {"x": 5, "y": 2}, "b": 3}. A null in the override replaces the
// base value like any other, and keys unknown to the base are kept.
Json _deep_merge(const Json& base, const Json& override) {
    Json result = base;
    for (auto it = override.begin(); it != override.end(); ++it) {
        auto existing = result.find(it.key());
        if (existing != result.end() && existing->is_object() && it->is_object()) {
            *existing = _deep_merge(*existing, *it);
        } else {
            result[it.key()] = *it;
        }
    }
    return result;
}

// The tree must start as the defaults, because `load` returns without touching it when the file is
// missing or holds no map.
Config::Config(std::optional<std::filesystem::path> settings_path) : _tree(DEFAULTS()) {
    path = settings_path ? *settings_path : app_data_dir() / "config.json";
    load();
}

namespace {

// What a settings file holds, as load() judges it.
enum class Stored { missing, unreadable, damaged, not_a_map, settings };

// `stored` is meaningful only when the result is `settings`. An error while looking for the file
// makes `exists` return false, so that counts as missing too.
Stored read_stored(const std::filesystem::path& path, Json& stored) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Stored::missing;
    std::string text;
    // Nesting past the limit counts as damaged, like text that is not JSON.
    if (!read_whole_file(path, text)) return Stored::unreadable;
    if (!json_depth_within(text)) return Stored::damaged;
    // With exceptions off, bad text yields a discarded value, which the next line turns into
    // `damaged`.
    stored = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (stored.is_discarded()) return Stored::damaged;
    return stored.is_object() ? Stored::settings : Stored::not_a_map;
}

}  // namespace

// The file is read and merged before the lock is taken, so readers do not wait for the disk. On
// the early return the tree, the revision and the listeners are left alone: loading again after
// the file has gone keeps the present settings.
void Config::load() {
    Json stored;
    Json merged;
    switch (read_stored(path, stored)) {
        case Stored::missing:
        case Stored::not_a_map:  // another top-level value is ignored
            return;
        case Stored::unreadable:
        case Stored::damaged:
            // The whole tree goes back to the defaults, including whatever was set in memory
            // before; the file itself is not rewritten here.
            merged = DEFAULTS();
            break;
        case Stored::settings:
            merged = _deep_merge(DEFAULTS(), stored);
            break;
    }
    {
        // The tree and its revision change in the same locked scope, so a reader never sees the
        // new number with the old tree.
        std::lock_guard guard(_lock);
        _tree = std::move(merged);
        ++_revision;
    }
    _notify();
}

std::optional<std::string> Config::check_file(const std::filesystem::path& file) {
    Json stored;
    switch (read_stored(file, stored)) {
        case Stored::missing:
        case Stored::unreadable:
            return "cannot be read";
        case Stored::damaged:
            return "is damaged";
        case Stored::not_a_map:
            return "holds no Quorvel settings";
        case Stored::settings:
            break;
    }
    // Every section of ours that is there must be a map, and one at least must be there: a file
    // of someone else's settings would load as the defaults.
    bool ours = false;
    // Top-level entries that are not in the defaults are passed over. An empty map under one of
    // the program's section names is enough to pass, while a number or a text there is damage.
    for (auto it = DEFAULTS().begin(); it != DEFAULTS().end(); ++it) {
        auto section = stored.find(it.key());
        if (section == stored.end()) continue;
        if (!section->is_object()) return "is damaged";
        ours = true;
    }
    if (!ours) return "holds no Quorvel settings";
    return std::nullopt;
}

// The caller must hold `_lock`. Invalid UTF-8 is replaced, since the JSON library's strict mode
// would throw on it; other non-ASCII text is written as it is.
std::string Config::_serialise_locked() const {
    return _tree.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The temporary file lies beside the target, "config.json" giving "config.tmp". The name is the
// same on each save, so the caller must hold `_file_lock` to keep two writers off it.
void Config::_write(const std::string& text) {
    std::filesystem::path temp = path;
    temp.replace_extension(".tmp");
    atomic_write_file(path, temp, to_platform_line_ends(text));
}

// `_file_lock` covers both steps. If it covered only the write, a thread with older text could
// write last and undo a newer save. The order is `_file_lock`, then `_lock`: calling this while
// holding `_lock` could deadlock against another saver.
void Config::save() {
    std::lock_guard file_guard(_file_lock);
    std::string text;
    {
        std::lock_guard guard(_lock);
        text = _serialise_locked();
    }
    _write(text);
}

// `type_identity_t` keeps the fallback out of deduction, so the key alone fixes T and a literal 1
// is fine for a fractional key. For an int key a stored 3.9 reads as 3, -3.9 as -3 and 1e12 as
// 2147483647, while true or "3" gives the fallback.
template <typename T>
T Config::read(const SettingKey<T>& key, std::type_identity_t<T> fallback) const {
    if constexpr (std::is_same_v<T, Json>) {
        return get(key.section, key.key, std::move(fallback));
    } else {
        // Asking with null makes an absent key and a stored null look the same; null fails each
        // type test below, so both give `fallback`. A Json key, handled above, returns a stored
        // null as it is.
        const Json value = get(key.section, key.key, nullptr);
        if constexpr (std::is_same_v<T, bool>) {
            return value.is_boolean() ? value.get<bool>() : fallback;
        } else if constexpr (std::is_same_v<T, int>) {
            if (!value.is_number()) return fallback;
            // Truncated, and kept inside int so that a hand-edited giant cannot overflow.
            return static_cast<int>(
                std::clamp(std::trunc(value.get<double>()), -2147483648.0, 2147483647.0));
        } else if constexpr (std::is_same_v<T, double>) {
            return value.is_number() ? value.get<double>() : fallback;
        } else {
            static_assert(std::is_same_v<T, std::string>);
            return value.is_string() ? value.get<std::string>() : fallback;
        }
    }
}

// The template's body is visible only in this source file, so other files can link to just these
// kinds. A key of a new kind needs its own line here as well as a branch above.
template int Config::read(const SettingKey<int>&, int) const;
template double Config::read(const SettingKey<double>&, double) const;
template bool Config::read(const SettingKey<bool>&, bool) const;
template std::string Config::read(const SettingKey<std::string>&, std::string) const;
template Json Config::read(const SettingKey<Json>&, Json) const;

// An empty text is still a value here: "" comes back as a present, empty string.
OptionalText Config::read(const SettingKey<OptionalText>& key) const {
    const Json value = get(key.section, key.key, nullptr);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

// Returns a copy, because a reference into the tree could be changed or freed by another thread
// once the lock is released.
Json Config::get(std::string_view section_name, std::string_view key, Json fallback) const {
    std::lock_guard guard(_lock);
    auto sec = _tree.find(section_name);
    if (sec == _tree.end() || !sec->is_object()) return fallback;
    auto value = sec->find(key);
    if (value == sec->end()) return fallback;
    return *value;
}

// Changes memory only; `save` puts it on disk. A section that is not a map is replaced by an empty
// one first. The listeners are called even when the new value equals the old.
void Config::set(std::string_view section_name, std::string_view key, Json value) {
    {
        std::lock_guard guard(_lock);
        Json& sec = _tree[std::string(section_name)];
        if (!sec.is_object()) sec = Json::object();
        sec[std::string(key)] = std::move(value);
        ++_revision;
    }
    _notify();
}

Json Config::section(std::string_view name) const {
    std::lock_guard guard(_lock);
    auto sec = _tree.find(name);
    if (sec == _tree.end() || !sec->is_object()) return Json::object();
    return *sec;
}

// Copies the sections whole and replaces a profile of the same name. The live sections stay as
// they are, and no listener is called.
void Config::save_profile(const std::string& name) {
    {
        std::lock_guard guard(_lock);
        Json profile = Json::object();
        for (std::string_view sec_name : PROFILE_SECTIONS) {
            auto sec = _tree.find(sec_name);
            profile[std::string(sec_name)] = sec == _tree.end() ? Json(nullptr) : *sec;
        }
        Json& profiles = _tree[std::string(keys::section::profiles)];
        if (!profiles.is_object()) profiles = Json::object();
        profiles[name] = std::move(profile);
        ++_revision;
    }
    // Called after the scope above has released `_lock`, to keep the lock order that `save` relies
    // on.
    save();
}

// A false return leaves the tree, the file and the revision untouched. Each section found in the
// profile replaces the live one whole, without merging: a key the profile lacks is then absent and
// reads as its fallback. Sections the profile lacks stay as they are.
bool Config::load_profile(const std::string& name) {
    {
        std::lock_guard guard(_lock);
        auto profiles = _tree.find(keys::section::profiles);
        if (profiles == _tree.end() || !profiles->is_object()) return false;
        auto profile = profiles->find(name);
        if (profile == profiles->end() || is_empty_value(*profile)) return false;
        if (profile->is_object()) {
            const Json copy = *profile;  // the sections below may alias the profile
            for (std::string_view sec_name : PROFILE_SECTIONS) {
                auto sec = copy.find(sec_name);
                if (sec != copy.end()) _tree[std::string(sec_name)] = *sec;
            }
        }
        ++_revision;
    }
    // The file is written before the listeners run, so a listener finds the profile's settings
    // already handed to the disk write.
    save();
    _notify();
    return true;
}

// Erasing an unknown name changes nothing in the tree, though the revision still rises and the
// file is still written.
void Config::delete_profile(const std::string& name) {
    {
        std::lock_guard guard(_lock);
        auto profiles = _tree.find(keys::section::profiles);
        if (profiles != _tree.end() && profiles->is_object()) profiles->erase(name);
        ++_revision;
    }
    save();
}

std::vector<std::string> Config::profile_names() const {
    std::vector<std::string> names;
    {
        std::lock_guard guard(_lock);
        auto profiles = _tree.find(keys::section::profiles);
        if (profiles != _tree.end() && profiles->is_object()) {
            for (auto it = profiles->begin(); it != profiles->end(); ++it)
                names.push_back(it.key());
        }
    }
    std::sort(names.begin(), names.end());  // byte order: upper case before lower case
    return names;
}

// Ids only count up and are not reused, so removing an old id twice cannot take away a later
// listener.
int Config::add_change_listener(Listener listener) {
    std::lock_guard guard(_lock);
    int id = _next_listener++;
    _listeners.emplace_back(id, std::move(listener));
    return id;
}

// An unknown id is ignored. A `_notify` already under way works on its own copy of the list and
// may still call the removed listener.
void Config::remove_change_listener(int id) {
    std::lock_guard guard(_lock);
    std::erase_if(_listeners, [id](const auto& entry) { return entry.first == id; });
}

std::uint64_t Config::revision() const {
    std::lock_guard guard(_lock);
    return _revision;
}

// The list is copied so that a listener may add or remove listeners, or change settings, without
// disturbing the loop. Listeners run in the order they were added, on the calling thread.
void Config::_notify() {
    std::vector<std::pair<int, Listener>> listeners;
    {
        std::lock_guard guard(_lock);
        listeners = _listeners;
    }
    for (auto& [id, listener] : listeners) listener();
}

}  // namespace quorvel
