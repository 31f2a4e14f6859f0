/*
 * Runs Config against real files in a temporary folder. A load lays the stored values over
 * DEFAULTS(), get and set work on the tree in memory, and save writes that tree through a
 * temporary file. Tests write config.json by hand to choose what is loaded, then read it back to
 * see what was saved. The last test covers app_data_dir, which depends on environment variables of
 * the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/paths.h"
#include "temp_dir.h"

using quorvel::Config;
using quorvel::Json;
namespace keys = quorvel::keys;
using quorvel::test::TempDir;

namespace {

// Binary mode keeps the bytes as given, which matters where a test later compares the whole file.
void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Uses EXPECT because ASSERT can only be used in functions that return void; on a failed read the
// test goes on with whatever text is there.
std::string read_text(const std::filesystem::path& p) {
    std::string text;
    EXPECT_TRUE(quorvel::read_whole_file(p, text)) << p;
    return text;
}

// Returns the keys in the order the object iterates them. The tests on section order rely on Json
// keeping insertion order rather than sorting.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace

TEST(Config, MissingFileGivesDefaultsAndSaveWritesEveryDefault) {
    TempDir dir;
    Config config(dir / "config.json");
    EXPECT_EQ(config.get("sfx", "volume"), 80);
    EXPECT_EQ(config.get("music", "duck_amount"), 0.4);
    config.save();
    EXPECT_EQ(Json::parse(read_text(dir / "config.json")), quorvel::DEFAULTS());
}

// The merge works inside a section: volume comes from the file while voice_limit keeps its
// default. The order on saving is that of the defaults, even though the file held only sfx.
TEST(Config, PartialFileMergesOverDefaultsAndKeepsSectionOrder) {
    TempDir dir;
    write_text(dir / "config.json", R"({"sfx": {"volume": 55}})");
    Config config(dir / "config.json");
    EXPECT_EQ(config.get("sfx", "volume"), 55);
    EXPECT_EQ(config.get("sfx", "voice_limit"), 16);
    EXPECT_EQ(config.get("sfx", "slots"), Json::object());
    config.save();
    Json saved = Json::parse(read_text(dir / "config.json"));
    EXPECT_EQ(keys_of(saved), (std::vector<std::string>{"audio", "sfx", "music", "cue", "mic",
                                                        "cue_points", "ui", "profiles"}));
    EXPECT_EQ(saved["sfx"]["volume"], 55);
    EXPECT_EQ(keys_of(saved["music"]), keys_of(quorvel::DEFAULTS()["music"]));
}

TEST(Config, ExtraSectionsAndKeysSurviveAfterTheDefaults) {
    TempDir dir;
    write_text(dir / "config.json",
               R"({"extra": {"x": 1}, "audio": {"host_api": "ALSA", "sample_rate": 48000}})");
    Config config(dir / "config.json");
    config.save();
    Json saved = Json::parse(read_text(dir / "config.json"));
    auto sections = keys_of(saved);
    // Eight default sections and the one from the file. Unknown names go to the end, so profiles
    // stays at index 7 and extra follows at 8.
    ASSERT_EQ(sections.size(), 9u);
    EXPECT_EQ(sections[7], "profiles");
    EXPECT_EQ(sections[8], "extra");
    EXPECT_EQ(keys_of(saved["audio"]).back(), "host_api");
    EXPECT_EQ(saved["audio"]["sample_rate"], 48000);
    EXPECT_EQ(saved["extra"]["x"], 1);
}

TEST(Config, StoredValuesReplaceWholeAndNullStaysNull) {
    TempDir dir;
    write_text(dir / "config.json",
               R"({"audio": {"output_device": null}, "sfx": {"slots": {"q": "/a.wav"}},
                   "music": {"duck_enabled": [1, 2]}, "mic": 7})");
    Config config(dir / "config.json");
    // The fallback is for a missing key only; a stored null is a value and comes back as null.
    EXPECT_TRUE(config.get("audio", "output_device", "fallback").is_null());
    EXPECT_EQ(config.get("sfx", "slots"), Json({{"q", "/a.wav"}}));
    EXPECT_EQ(config.get("music", "duck_enabled"), Json({1, 2}));
    // A section that is not a map reads as empty, like a missing one.
    EXPECT_EQ(config.get("mic", "gain", 0.5), 0.5);
    EXPECT_EQ(config.section("mic"), Json::object());
    // Setting a key has to turn the stored 7 into a map first, or the value would have nowhere to
    // go.
    config.set(keys::mic::gain, 0.7);
    EXPECT_EQ(config.get("mic", "gain"), 0.7);
}

// A damaged file is rejected as a whole: in the row with a deep value, the readable volume of 10
// is dropped too and sfx equals its defaults. Loading never writes, so the user's damaged file is
// still there until something saves.
TEST(Config, DamagedFilesLoadDefaults) {
    // Nested far past any real file: the JSON library copies and writes such values by
    // recursion, which ran out of stack while the settings loaded.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    struct Case {
        std::string name;
        std::string text;
    } cases[] = {
        {"not json", "{ this is not json"},
        {"top-level array", "[1, 2, 3]"},
        {"top-level number", "42"},
        {"empty file", ""},
        {"array nested 200000 deep", deep},
        {"deep value in a section", R"({"sfx": {"volume": 10, "x": )" + deep + "}}"},
        {"deep extra section", R"({"extra": )" + deep + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_text(dir / "config.json", c.text);
        Config config(dir / "config.json");
        EXPECT_EQ(config.section("sfx"), quorvel::DEFAULTS()["sfx"]);
        EXPECT_EQ(read_text(dir / "config.json"), c.text);  // untouched until the next save
        config.save();
        EXPECT_EQ(Json::parse(read_text(dir / "config.json")), quorvel::DEFAULTS());
    }
}

// A failed load on a live object differs from one at construction: the value 33 set before stays,
// and does not fall back to the default 80.
TEST(Config, LoadOfNonObjectKeepsTheCurrentTree) {
    TempDir dir;
    Config config(dir / "config.json");
    config.set(keys::sfx::volume, 33);
    write_text(dir / "config.json", "[1]");
    config.load();
    EXPECT_EQ(config.get("sfx", "volume"), 33);
}

// Pins the text of the file and not just its parsed values: two spaces of indent per level, no
// newline at the end, and whole doubles written with a fraction so that they are read back as
// doubles.
TEST(Config, FileFormatIsByteExact) {
    TempDir dir;
    Config config(dir / "config.json");
    config.set(keys::music::pitch_fade_threshold, -4.0);
    // Small numbers use an exponent of at least two digits, so 1e-5 would not match. No comma
    // follows it, since it is the last key of its section.
    config.set(keys::music::duck_release, 1e-05);
    config.set(keys::ui::font_size, 14);
    config.set(keys::sfx::slot_files, Json({{"q", "C:\\Música\\horn.wav"}}));
    config.save();
    std::string text = read_text(dir / "config.json");
    EXPECT_EQ(text.substr(0, 37), "{\n  \"audio\": {\n    \"output_device\": n");
    EXPECT_NE(text.find("\"pitch_step\": 1.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\"pitch_fade_threshold\": -4.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\"duck_release\": 1e-05\n"), std::string::npos);
    EXPECT_NE(text.find("\"duck_amount\": 0.4,\n"), std::string::npos);
    EXPECT_NE(text.find("\"sample_rate\": 44100,\n"), std::string::npos);
    EXPECT_NE(text.find("\"font_size\": 14,\n"), std::string::npos);
    EXPECT_NE(text.find("\"q\": \"C:\\\\Música\\\\horn.wav\""), std::string::npos);
    EXPECT_NE(text.find("\"profiles\": {}\n}"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    // A whole number and a fractional number read from the file keep their kind.
    write_text(dir / "config.json", R"({"ui": {"font_size": 13}, "mic": {"gain": 1.0}})");
    // Loading and saving again must not turn 13 into 13.0 or 1.0 into 1.
    config.load();
    config.save();
    text = read_text(dir / "config.json");
    EXPECT_NE(text.find("\"font_size\": 13,"), std::string::npos);
    EXPECT_NE(text.find("\"gain\": 1.0,"), std::string::npos);
}

TEST(Config, SaveLeavesNoTemporaryFileAndAFailedSaveKeepsTheOldFile) {
    TempDir dir;
    Config config(dir / "config.json");
    config.set(keys::sfx::volume, 10);
    config.save();
    EXPECT_FALSE(std::filesystem::exists(dir / "config.tmp"));
    // A folder in place of the temporary file makes the write fail.
    std::filesystem::create_directory(dir / "config.tmp");
    // The 99 reaches memory only. The save cannot write its temporary file, so config.json keeps
    // the 10 from the earlier save.
    config.set(keys::sfx::volume, 99);
    config.save();
    EXPECT_EQ(Json::parse(read_text(dir / "config.json"))["sfx"]["volume"], 10);
}

// A save does not create the parent folder, and reports nothing when it fails.
TEST(Config, SaveIntoAMissingFolderFailsSilently) {
    TempDir dir;
    Config config(dir / "missing" / "config.json");
    config.save();
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// A profile is a copy of the audio, cue and mic sections as they stand when it is saved. Saving
// one also writes the file, which is why it can be read here without a call to save.
TEST(Config, ProfilesSaveLoadDeleteAndSort) {
    TempDir dir;
    Config config(dir / "config.json");
    config.set(keys::mic::gain, 0.8);
    config.set("cue", "extra_key", 1);
    config.save_profile("b");
    config.save_profile("A");
    config.save_profile("a");
    // Names sort by character code, capitals first, and "A" and "a" are two separate profiles.
    EXPECT_EQ(config.profile_names(), (std::vector<std::string>{"A", "a", "b"}));
    Json stored = Json::parse(read_text(dir / "config.json"));
    EXPECT_EQ(stored["profiles"]["b"]["mic"]["gain"], 0.8);
    EXPECT_EQ(keys_of(stored["profiles"]["b"]), (std::vector<std::string>{"audio", "cue", "mic"}));

    config.set(keys::mic::gain, 0.2);
    config.set(keys::cue::routing, "master_only");
    // Added after the profile was saved, to tell a replaced section from a merged one: a merge
    // would leave this key in place.
    config.set("cue", "other", 5);
    EXPECT_TRUE(config.load_profile("b"));
    EXPECT_EQ(config.get("mic", "gain"), 0.8);
    // The routing was never set before the profile was saved, so the profile holds the default and
    // brings it back.
    EXPECT_EQ(config.get("cue", "routing"), "monitor_only");
    EXPECT_TRUE(config.get("cue", "other").is_null());  // the whole section was replaced
    // Loading a profile writes the file as well, so the restored gain is already on disk.
    EXPECT_EQ(Json::parse(read_text(dir / "config.json"))["mic"]["gain"], 0.8);

    config.delete_profile("A");
    // Deleting an unknown name changes nothing and raises no error.
    config.delete_profile("never-existed");
    EXPECT_EQ(config.profile_names(), (std::vector<std::string>{"a", "b"}));
}

TEST(Config, LoadingAMissingProfileReturnsFalseAndWritesNothing) {
    TempDir dir;
    Config config(dir / "config.json");
    EXPECT_FALSE(config.load_profile("nope"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    // Every stored value that is empty counts as no profile, scalars included.
    const std::string text =
        R"({"profiles": {"object": {}, "list": [], "null": null, "text": "", "zero": 0,)"
        R"( "zero point": 0.0, "false": false}, "mic": {"gain": 0.9}})";
    write_text(dir / "config.json", text);
    config.load();
    for (const char* name : {"object", "list", "null", "text", "zero", "zero point", "false"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(config.load_profile(name));
        // The exact text is compared because a save would reformat this one-line file, even if its
        // values stayed the same.
        EXPECT_EQ(read_text(dir / "config.json"), text);
        EXPECT_EQ(config.get("mic", "gain"), 0.9);
    }
}

// Each set calls the listener once, before it returns. The id from add_change_listener is what
// removes it; after that the count stays at 1 although the value changes again.
TEST(Config, ListenersHearChangesAndRevisionRises) {
    TempDir dir;
    Config config(dir / "config.json");
    int calls = 0;
    int id = config.add_change_listener([&] { ++calls; });
    auto before = config.revision();
    config.set(keys::music::duck_amount, 0.5);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(config.revision(), before);
    config.remove_change_listener(id);
    config.set(keys::music::duck_amount, 0.6);
    EXPECT_EQ(calls, 1);
}

TEST(AppDataDir, UsesAppdataOrTheHomeFolder) {
    TempDir dir;
    const char* old_appdata = std::getenv("APPDATA");
    // Copied into a string because setenv may invalidate the pointer that getenv returned. From
    // here on old_appdata only tells whether the variable was set.
    std::string saved_appdata = old_appdata ? old_appdata : "";
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";

    setenv("APPDATA", dir.path().c_str(), 1);
    bool created = false;
    EXPECT_EQ(quorvel::app_data_dir(&created), dir.path() / "Quorvel");
    EXPECT_TRUE(created);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Quorvel"));

    // An empty APPDATA counts as unset, so the folder falls back to .quorvel under HOME. That home
    // folder does not exist yet, so its parents have to be created too.
    setenv("APPDATA", "", 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(quorvel::app_data_dir(&created), dir.path() / "home" / ".quorvel");
    EXPECT_TRUE(created);

    // A file where the folder should be: the folder cannot be made.
    write_text(dir / "blocked", "x");
    setenv("APPDATA", (dir / "blocked").c_str(), 1);
    quorvel::app_data_dir(&created);
    EXPECT_FALSE(created);

    // The environment is shared by every test in the process. A variable that was unset must be
    // removed again and not left empty.
    if (old_appdata)
        setenv("APPDATA", saved_appdata.c_str(), 1);
    else
        unsetenv("APPDATA");
    setenv("HOME", saved_home.c_str(), 1);
}
