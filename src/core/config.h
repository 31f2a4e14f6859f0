#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

using Json = nlohmann::ordered_json;

// The built-in settings tree; every setting of the program is defined here.
const Json& DEFAULTS();

// The sections an audio profile captures.
inline constexpr const char* PROFILE_SECTIONS[] = {"audio", "cue", "mic"};

// Settings store: one JSON document of sections, merged over DEFAULTS.
// Thread use: any thread may call get/set/section; the audio side never calls save.
// Saving serialises the tree under the lock and writes the file outside it, so a reader on
// the audio thread never waits for the disk.
class Config {
public:
    explicit Config(std::optional<std::filesystem::path> path = std::nullopt);

    std::filesystem::path path;

    void load();
    void save();

    // The stored value, or `fallback` when the section or the key is absent. A key stored as
    // null yields null. A section whose stored value is not a map reads as empty.
    Json get(std::string_view section, std::string_view key, Json fallback = nullptr) const;
    void set(std::string_view section, std::string_view key, Json value);
    Json section(std::string_view name) const;

    void save_profile(const std::string& name);
    bool load_profile(const std::string& name);
    void delete_profile(const std::string& name);
    std::vector<std::string> profile_names() const;

    // Called on the thread that changed the settings (set, load, load_profile), after the
    // change and outside the store's lock. Used to refresh snapshots such as the engine's.
    using Listener = std::function<void()>;
    int add_change_listener(Listener listener);
    void remove_change_listener(int id);

    // Raised on every change; lets a reader tell that its snapshot is stale.
    std::uint64_t revision() const;

private:
    std::string _serialise_locked() const;
    void _write(const std::string& text);
    void _notify();

    mutable std::recursive_mutex _lock;
    std::mutex _file_lock;  // serialises writers of the file; never taken by readers
    Json _tree;
    std::uint64_t _revision = 0;
    std::vector<std::pair<int, Listener>> _listeners;
    int _next_listener = 1;
};

// Deep merge of `override` over `base` (override wins; maps merge, everything else replaces).
Json _deep_merge(const Json& base, const Json& override);

}  // namespace quorvel
