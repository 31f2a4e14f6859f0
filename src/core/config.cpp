#include "config.h"

#include <algorithm>

#include "atomic_file.h"
#include "json_depth.h"
#include "paths.h"

namespace quorvel {

namespace {

Json make_defaults() {
    Json d = Json::object();
    d["audio"] = {{"output_device", nullptr}, {"monitor_device", nullptr},
                  {"input_device", nullptr},  {"sample_rate", 44100},
                  {"buffer_size", 256}};
    d["sfx"] = {{"volume", 80}, {"voice_limit", 16}, {"slots", Json::object()}};
    d["music"] = {{"volume", 80},
                  {"pitch_step", 1.0},
                  {"max_pitch_up", 12.0},
                  {"max_pitch_down", -12.0},
                  {"pitch_fade_threshold", -4.0},
                  {"pitch_fade_duration", 1.0},
                  {"stop_on_pitch_fade", true},
                  {"recover_on_pitch_up", true},
                  {"default_fade_in_enabled", false},
                  {"default_fade_out_enabled", false},
                  {"default_fade_in", 3.0},
                  {"default_fade_out", 3.0},
                  {"crossfade_duration", 2.0},
                  {"duck_enabled", true},
                  {"duck_amount", 0.4},
                  {"duck_release", 0.6}};
    d["cue"] = {{"routing", "monitor_only"}};
    d["mic"] = {{"enabled", false},         {"gain", 0.5},
                {"muted", false},           {"talkover_enabled", false},
                {"duck_level", 0.3},        {"attack_time", 0.1},
                {"release_time", 0.5},      {"push_to_talk", false},
                {"push_to_talk_key", nullptr}, {"monitor_mic", false},
                {"route_to_main", true}};
    d["cue_points"] = {{"max_per_song", 4}, {"restart_on_cue", false}};
    d["ui"] = {{"performance_mode", false}, {"font_size", 12}, {"check_updates", true}};
    d["profiles"] = Json::object();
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
            return value.get<double>() == 0.0;
        case Json::value_t::string:
            return value.get_ref<const std::string&>().empty();
        default:
            return value.empty();
    }
}

}  // namespace

const Json& DEFAULTS() {
    static const Json defaults = make_defaults();
    return defaults;
}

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

Config::Config(std::optional<std::filesystem::path> settings_path) : _tree(DEFAULTS()) {
    path = settings_path ? *settings_path : app_data_dir() / "config.json";
    load();
}

void Config::load() {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    Json merged;
    std::string text;
    bool changed = true;
    // Nesting past the limit counts as damaged, like text that is not JSON.
    if (!read_whole_file(path, text) || !json_depth_within(text)) {
        merged = DEFAULTS();
    } else {
        Json stored = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (stored.is_discarded()) {
            merged = DEFAULTS();
        } else if (stored.is_object()) {
            merged = _deep_merge(DEFAULTS(), stored);
        } else {
            changed = false;  // another top-level value is ignored
        }
    }
    if (!changed) return;
    {
        std::lock_guard guard(_lock);
        _tree = std::move(merged);
        ++_revision;
    }
    _notify();
}

std::string Config::_serialise_locked() const {
    return _tree.dump(2, ' ', false, Json::error_handler_t::replace);
}

void Config::_write(const std::string& text) {
    std::filesystem::path temp = path;
    temp.replace_extension(".tmp");
    atomic_write_file(path, temp, to_platform_line_ends(text));
}

void Config::save() {
    std::lock_guard file_guard(_file_lock);
    std::string text;
    {
        std::lock_guard guard(_lock);
        text = _serialise_locked();
    }
    _write(text);
}

Json Config::get(std::string_view section_name, std::string_view key, Json fallback) const {
    std::lock_guard guard(_lock);
    auto sec = _tree.find(section_name);
    if (sec == _tree.end() || !sec->is_object()) return fallback;
    auto value = sec->find(key);
    if (value == sec->end()) return fallback;
    return *value;
}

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

void Config::save_profile(const std::string& name) {
    {
        std::lock_guard guard(_lock);
        Json profile = Json::object();
        for (const char* sec_name : PROFILE_SECTIONS) {
            auto sec = _tree.find(sec_name);
            profile[sec_name] = sec == _tree.end() ? Json(nullptr) : *sec;
        }
        Json& profiles = _tree["profiles"];
        if (!profiles.is_object()) profiles = Json::object();
        profiles[name] = std::move(profile);
        ++_revision;
    }
    save();
}

bool Config::load_profile(const std::string& name) {
    {
        std::lock_guard guard(_lock);
        auto profiles = _tree.find("profiles");
        if (profiles == _tree.end() || !profiles->is_object()) return false;
        auto profile = profiles->find(name);
        if (profile == profiles->end() || is_empty_value(*profile)) return false;
        if (profile->is_object()) {
            const Json copy = *profile;  // the sections below may alias the profile
            for (const char* sec_name : PROFILE_SECTIONS) {
                auto sec = copy.find(sec_name);
                if (sec != copy.end()) _tree[sec_name] = *sec;
            }
        }
        ++_revision;
    }
    save();
    _notify();
    return true;
}

void Config::delete_profile(const std::string& name) {
    {
        std::lock_guard guard(_lock);
        auto profiles = _tree.find("profiles");
        if (profiles != _tree.end() && profiles->is_object()) profiles->erase(name);
        ++_revision;
    }
    save();
}

std::vector<std::string> Config::profile_names() const {
    std::vector<std::string> names;
    {
        std::lock_guard guard(_lock);
        auto profiles = _tree.find("profiles");
        if (profiles != _tree.end() && profiles->is_object()) {
            for (auto it = profiles->begin(); it != profiles->end(); ++it) names.push_back(it.key());
        }
    }
    std::sort(names.begin(), names.end());  // byte order: upper case before lower case
    return names;
}

int Config::add_change_listener(Listener listener) {
    std::lock_guard guard(_lock);
    int id = _next_listener++;
    _listeners.emplace_back(id, std::move(listener));
    return id;
}

void Config::remove_change_listener(int id) {
    std::lock_guard guard(_lock);
    std::erase_if(_listeners, [id](const auto& entry) { return entry.first == id; });
}

std::uint64_t Config::revision() const {
    std::lock_guard guard(_lock);
    return _revision;
}

void Config::_notify() {
    std::vector<std::pair<int, Listener>> listeners;
    {
        std::lock_guard guard(_lock);
        listeners = _listeners;
    }
    for (auto& [id, listener] : listeners) listener();
}

}  // namespace quorvel
