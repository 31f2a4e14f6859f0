#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/setting_keys.h"

namespace quorvel {

// The built-in settings tree; every setting of the program is defined here.
const Json& DEFAULTS();

// The sections an audio profile captures.
inline constexpr std::string_view PROFILE_SECTIONS[] = {keys::section::audio, keys::section::cue,
                                                        keys::section::mic};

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

    // Whether `file` would load as settings of this program: nothing when it would, else why not
    // ("is damaged", "cannot be read", "holds no Quorvel settings"). A file that load() would
    // take as the defaults (damaged, or holding none of the program's sections) or ignore (not a
    // map) does not pass, nor one with a section of the program that is not a map.
    static std::optional<std::string> check_file(const std::filesystem::path& file);

    // The stored value, or `fallback` when the section or the key is absent. A key stored as
    // null yields null. A section whose stored value is not a map reads as empty.
    Json get(std::string_view section, std::string_view key, Json fallback = nullptr) const;
    void set(std::string_view section, std::string_view key, Json value);

    // The same through the named keys of setting_keys.h. `read` converts to the key's kind and
    // gives `fallback` when the stored value is absent or of another kind: a whole number is
    // truncated from any number (and kept inside int), a fractional one takes any number.
    template <typename T>
    T read(const SettingKey<T>& key, std::type_identity_t<T> fallback) const;
    // The key's own default while the file does not have it.
    template <typename T>
    T read(const SettingKey<T>& key) const {
        return read(key, key.default_value());
    }
    // Text or null: absent, null and anything that is not text read as no value.
    OptionalText read(const SettingKey<OptionalText>& key) const;
    template <typename T>
    Json get(const SettingKey<T>& key, Json fallback = nullptr) const {
        return get(key.section, key.key, std::move(fallback));
    }
    template <typename T>
    void set(const SettingKey<T>& key, Json value) {
        set(key.section, key.key, std::move(value));
    }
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
