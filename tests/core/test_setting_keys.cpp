/*
 * Pins down what a fresh settings store writes to disk and what typed keys give back for good,
 * mistyped and absent values. Each test builds its store on a path in its own temporary folder, so
 * none sees another's settings. Values go in through raw section and name or through a typed key,
 * and come out through the typed read, which converts to the key's kind or falls back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/config.h"
#include "core/setting_keys.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {

// The settings file a first start writes, as a user's existing files have it: built from the named
// keys, it must not move by one byte.
constexpr const char* DEFAULT_FILE = R"({
  "audio": {
    "output_device": null,
    "monitor_device": null,
    "input_device": null,
    "sample_rate": 44100,
    "buffer_size": 256
  },
  "sfx": {
    "volume": 80,
    "voice_limit": 16,
    "slots": {}
  },
  "music": {
    "volume": 80,
    "pitch_step": 1.0,
    "max_pitch_up": 12.0,
    "max_pitch_down": -12.0,
    "pitch_fade_threshold": -4.0,
    "pitch_fade_duration": 1.0,
    "stop_on_pitch_fade": true,
    "recover_on_pitch_up": true,
    "default_fade_in_enabled": false,
    "default_fade_out_enabled": false,
    "default_fade_in": 3.0,
    "default_fade_out": 3.0,
    "crossfade_duration": 2.0,
    "duck_enabled": true,
    "duck_amount": 0.4,
    "duck_release": 0.6
  },
  "cue": {
    "routing": "monitor_only"
  },
  "mic": {
    "enabled": false,
    "gain": 0.5,
    "muted": false,
    "talkover_enabled": false,
    "duck_level": 0.3,
    "attack_time": 0.1,
    "release_time": 0.5,
    "push_to_talk": false,
    "push_to_talk_key": null,
    "monitor_mic": false,
    "route_to_main": true
  },
  "cue_points": {
    "max_per_song": 4,
    "restart_on_cue": false
  },
  "ui": {
    "performance_mode": false,
    "font_size": 12,
    "check_updates": true
  },
  "profiles": {}
})";

// Binary mode keeps the bytes as they are on disk, so a line end is not translated before the
// comparison. A file that cannot be opened gives an empty string, which then fails the caller's
// comparison.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Saving with nothing set must write every default, in the expected text's order and indentation
// and with no newline after the last brace.
TEST(SettingKeys, DefaultFileIsUnchangedByteForByte) {
    TempDir dir;
    Config config(dir / "config.json");
    config.save();
    std::string text = read_all(dir / "config.json");
    std::erase(text, '\r');  // the platform's line end
    EXPECT_EQ(text, DEFAULT_FILE);
}

TEST(SettingKeys, ReadConvertsToTheKeysKindOrGivesTheFallback) {
    struct Case {
        const char* name;
        Json stored;
        int as_int;
        double as_double;
        bool as_bool;
        std::string as_text;
        OptionalText as_optional;
    };
    // Far above the largest int, where a plain cast from double would be undefined; the
    // whole-number read must clamp to the int maximum while the double read keeps 1e12.
    const double big = 1e12;
    // An expected 7, 0.25, true, "fb" or nullopt is the fallback showing through. For 12.9 the int
    // read gives 12 and the double read 12.9, but the flag and text reads refuse a number. As the
    // flag's fallback is true, the "false" row is the one that proves a stored flag is used.
    const Case cases[] = {
        {"whole number", 48000, 48000, 48000.0, true, "fb", std::nullopt},
        {"fraction truncates for whole numbers", 12.9, 12, 12.9, true, "fb", std::nullopt},
        {"negative fraction truncates toward zero", -3.7, -3, -3.7, true, "fb", std::nullopt},
        {"giant stays inside int", big, std::numeric_limits<int>::max(), big, true, "fb",
         std::nullopt},
        {"true is not a number", true, 7, 0.25, true, "fb", std::nullopt},
        {"false", false, 7, 0.25, false, "fb", std::nullopt},
        {"null", nullptr, 7, 0.25, true, "fb", std::nullopt},
        {"text", "Speakers", 7, 0.25, true, "Speakers", "Speakers"},
        {"numeric text is not a number", "44100", 7, 0.25, true, "44100", "44100"},
        {"list", Json::array({1, 2}), 7, 0.25, true, "fb", std::nullopt},
    };
    const SettingKey<int> whole{"test", "whole"};
    const SettingKey<double> fraction{"test", "fraction"};
    const SettingKey<bool> flag{"test", "flag"};
    const SettingKey<std::string> text{"test", "text"};
    const SettingKey<OptionalText> optional{"test", "optional"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Config config(dir / "config.json");
        // The same JSON value goes under all five names untyped, so any conversion or refusal
        // happens in the reads below.
        for (std::string_view key : {"whole", "fraction", "flag", "text", "optional"}) {
            config.set("test", key, c.stored);
        }
        EXPECT_EQ(config.read(whole, 7), c.as_int);
        EXPECT_EQ(config.read(fraction, 0.25), c.as_double);
        EXPECT_EQ(config.read(flag, true), c.as_bool);
        EXPECT_EQ(config.read(text, "fb"), c.as_text);
        // No fallback is passed here: a value that is not text reads as nullopt, so it stays
        // distinct from stored text.
        EXPECT_EQ(config.read(optional), c.as_optional);
    }
}

TEST(SettingKeys, AbsentSectionOrKeyGivesTheFallbackAndSetCreatesIt) {
    TempDir dir;
    Config config(dir / "config.json");
    config.set(keys::mic::gain, Json());
    EXPECT_EQ(config.read(keys::mic::gain), 0.5);  // stored null: not a number
    EXPECT_EQ(config.read(keys::audio::host_api), "");
    EXPECT_EQ(config.read(keys::audio::output.api), std::nullopt);
    // The fade stop reads the default fade-out with its own default.
    EXPECT_EQ(config.read(keys::music::default_fade_out, 1.0), 3.0);
    // Nothing is stored under this key yet, so the caller's own fallback wins; after the set, the
    // untyped get must find the value under its section and name.
    EXPECT_EQ(config.read(keys::ui::last_media_dir, "/home/dj"), "/home/dj");
    config.set(keys::ui::last_media_dir, "/media/show");
    EXPECT_EQ(config.get("ui", "last_media_dir"), "/media/show");
    // With nothing set, this key reads as an empty object rather than null.
    EXPECT_EQ(config.read(keys::sfx::slot_files), Json::object());
}

}  // namespace
}  // namespace quorvel::test
