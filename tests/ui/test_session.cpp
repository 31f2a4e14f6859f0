// Session restore at start, backup to a folder and restore from it.
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "core/hotkeys.h"
#include "stalled_disk.h"
#include "text_file.h"
#include "ui/controllers/session.h"
#include "ui/controllers/soundboard.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/sfx_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// The counts cover many, one and none, because the spoken sentence changes between "1 sound
// effect" and "0 sound effects". The log line keeps the plural for every count.
TEST(Session, StartRestoresEveryLoadableSlotAndSaysReadyAfterTheWindow) {
    struct Case {
        int effects;
        int tracks;
        const char* sentence;
    } cases[] = {
        {12, 40,
         "Quorvel ready. Sound Effects window. 12 sound effects loaded. 40 tracks in the music "
         "library."},
        {1, 1,
         "Quorvel ready. Sound Effects window. 1 sound effect loaded. 1 track in the music "
         "library."},
        {0, 0,
         "Quorvel ready. Sound Effects window. 0 sound effects loaded. 0 tracks in the music "
         "library."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        WindowRig rig([&](WindowRig& r) {
            Json slot_map = Json::object();
            for (int i = 0; i < c.effects; ++i) {
                // Fills the first keys in SLOT_KEYS order. They must not reach "m", which is given
                // a missing file below; with 12 effects they do not.
                const std::string label(SLOT_KEYS[static_cast<std::size_t>(i)]);
                slot_map[label] = write_tone(r.dir / ("fx" + label + ".wav")).string();
            }
            // Not counted, kept in the settings, shown empty.
            slot_map["m"] = (r.dir / "deleted.wav").string();
            r.slots_setting(slot_map);
            // These files are not created: a track counts for the library by its entry, without
            // its file being opened.
            for (int i = 0; i < c.tracks; ++i)
                r.library.add((r.dir / ("t" + std::to_string(i) + ".mp3")).string());
        });
        EXPECT_TRUE(rig.said.isEmpty());  // not before 400 ms
        rig.wait_until_ready();
        // The whole list is compared, so the missing file on M must not bring a sentence of its
        // own.
        EXPECT_EQ(rig.said, QStringList({c.sentence}));
        // The cache holds decoded effects alone, so the slot with the missing file adds nothing to
        // its size.
        EXPECT_EQ(static_cast<int>(rig.window->soundboard().cache().size()), c.effects);
        EXPECT_EQ(rig.window->sfx_panel().cell("m")->text(), "Key M\nEmpty");
        // The path is kept although the cell shows empty, so the assignment is not lost while its
        // file is away.
        EXPECT_TRUE(rig.config.get(keys::sfx::slot_files).contains("m"));
        EXPECT_EQ(rig.window->music_panel().track_list()->count(), c.tracks);
        const auto lines = rig.log.tail();
        // The restore line has to be the last one logged at this point.
        EXPECT_TRUE(lines.back().ends_with("Session restored: " + std::to_string(c.effects) +
                                           " sound effects loaded, " + std::to_string(c.tracks) +
                                           " tracks in library"));
    }
}

// An effect on a disk that hangs does not hold the ready sentence back for ever: it comes once
// the wait for the effects runs out, and says how many are still on their way, which play when
// they arrive.
TEST(Session, AnEffectOnAStalledDiskHoldsTheReadySentenceOnlyUntilTheWaitRunsOut) {
    StalledDisk disk({FileAccess::open}, std::chrono::seconds(20));
    WindowRig rig;
    // Otherwise its ready sentence could be taken for the one awaited below, and the time measured
    // would be wrong.
    rig.wait_until_ready();  // the start's own restore
    rig.said.clear();
    // Set after the start, so it is the second restore that loads them: Bell arrives, the other
    // stays held by the disk.
    rig.slots_setting({{"q", write_tone(rig.dir / "stalled.wav").string()},
                       {"w", write_tone(rig.dir / "Bell.wav").string()}});
    // Taken before the call, so the measured time covers the whole wait.
    const auto began = std::chrono::steady_clock::now();
    rig.window->session().restore_session();
    ASSERT_TRUE(eventually_processing([&] { return !rig.said.isEmpty(); }));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(rig.said, QStringList({"Quorvel ready. Sound Effects window. 1 sound effect loaded. "
                                     "0 tracks in the music library. 1 sound effect still "
                                     "loading."}));
    // Not sooner than the limit, or the stalled effect was not waited for; the 2000 ms on top
    // leave room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(Session::LOAD_WAIT_LIMIT_MS));
    EXPECT_LT(took, std::chrono::milliseconds(Session::LOAD_WAIT_LIMIT_MS + 2000));
    // The start's update check may log its failure about now as well: look for the line.
    const auto tail = rig.log.tail();
    EXPECT_TRUE(std::any_of(tail.begin(), tail.end(), [](const auto& line) {
        return line.ends_with("Session restored: 1 sound effects loaded, 0 tracks in library");
    })) << "no restore line in the log";

    // The late effect must still reach the cache after the ready sentence has been said without
    // it.
    disk.release();
    ASSERT_TRUE(rig.wait_for_loads());
    EXPECT_EQ(rig.window->soundboard().cache().count("q"), 1u);
}

// The session is saved, backed up, changed in every part, then restored. The library file is
// compared byte for byte at the end, so fields the checks do not name are covered as well.
TEST(Session, BackupAndRestoreBringTheWholeSessionBack) {
    TempDir backup;
    WindowRig rig([](WindowRig& r) {
        r.slots_setting({{"q", write_tone(r.dir / "Horn.wav").string()},
                         {"w", write_tone(r.dir / "Bell.wav").string()}});
        // The backup copies files, so the settings must be on disk and not just in memory.
        r.config.save();
        const std::string a = (r.dir / "A.wav").string(), b = (r.dir / "B.wav").string();
        r.library.add(a);
        r.library.add(b);
        // A goes to one queue and B to the other, and B is also the track recorded as played, so a
        // mix-up between the lists shows in the saved text.
        r.library.queue_add(a);
        r.library.next_queue_add(b);
        TrackFields fields;
        fields.intro = 1.5;
        fields.outro = 30.0;
        fields.hot_cues = Json({{"1", 12.0}});
        r.library.set_entry_fields(0, fields);
        r.library.record_played(*r.library.get(1));
    });
    rig.wait_until_ready();
    rig.log.write("before backup");
    // Read after the start is through, as the reference for the comparison at the end.
    const std::string library_before = [&] {
        std::ifstream in(rig.dir / "library.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    rig.said.clear();
    rig.folder_choices.push_back(QString::fromStdString(backup.path().string()));
    rig.window->commands().run(CommandId::backup_session);
    EXPECT_EQ(rig.said, QStringList({"Backup saved to " +
                                     QString::fromStdString(backup.path().string()) + "."}));
    for (const char* name : {"config.json", "library.json", "activity.log"}) {
        EXPECT_TRUE(std::filesystem::exists(backup / name)) << name;
    }
    // The copy keeps the time of the original, not the time of the backup.
    EXPECT_EQ(std::filesystem::last_write_time(backup / "library.json"),
              std::filesystem::last_write_time(rig.dir / "library.json"));

    // Change everything, then restore.
    rig.slots_setting({{"e", write_tone(rig.dir / "Other.wav").string()}});
    rig.config.save();
    // Removes A, which carries the intro, outro and hot cue, so these can come back from the
    // backup alone.
    rig.library.remove(0);
    rig.library.next_queue_clear();
    // Brings the soundboard in line with the new slots. The next line makes sure Q is gone, or
    // finding it after the restore would prove nothing.
    rig.window->soundboard().load_all();
    ASSERT_EQ(rig.window->soundboard().cache().count("q"), 0u);

    // What the restore is about to replace, kept to compare with the .before-restore copies.
    const std::string config_replaced = read_text(rig.dir / "config.json");
    const std::string library_replaced = read_text(rig.dir / "library.json");

    rig.said.clear();
    rig.folder_choices.push_back(QString::fromStdString(backup.path().string()));
    rig.window->commands().run(CommandId::restore_backup);
    // Said once the restored effects are decoded.
    ASSERT_TRUE(eventually_processing([&] { return !rig.said.isEmpty(); }));
    EXPECT_EQ(rig.said.front(), "Session restored from backup.");
    // The files the restore replaced are kept beside the new ones.
    EXPECT_EQ(read_text(rig.dir / "config.json.before-restore"), config_replaced);
    EXPECT_EQ(read_text(rig.dir / "library.json.before-restore"), library_replaced);
    rig.wait_until_ready();
    // One more sentence follows the restore's own during the wait, and no others.
    EXPECT_EQ(rig.said.size(), 2);

    EXPECT_EQ(
        rig.config.get(keys::sfx::slot_files),
        Json({{"q", (rig.dir / "Horn.wav").string()}, {"w", (rig.dir / "Bell.wav").string()}}));
    // The slot the restored settings emptied plays nothing any more.
    EXPECT_EQ(rig.window->soundboard().cache().count("e"), 0u);
    EXPECT_EQ(rig.window->sfx_panel().cell("e")->text(), "Key E\nEmpty");
    EXPECT_EQ(rig.window->soundboard().cache().count("q"), 1u);
    // Guards the indexing of the first track below.
    ASSERT_EQ(rig.library.tracks().size(), 2u);
    EXPECT_EQ(rig.library.tracks()[0].intro, 1.5);
    EXPECT_EQ(rig.library.tracks()[0].outro, 30.0);
    EXPECT_EQ(rig.library.tracks()[0].hot_cues, Json({{"1", 12.0}}));
    EXPECT_EQ(rig.library.queue().size(), 1u);
    EXPECT_EQ(rig.library.next_queue().size(), 1u);
    EXPECT_EQ(rig.library.recently_played().size(), 1u);
    // Writes the restored library out again: equal text means that loading and saving lose and
    // reorder nothing.
    rig.library.save();
    std::ifstream in(rig.dir / "library.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), library_before);
    EXPECT_EQ(rig.window->music_panel().track_list()->count(), 2);
    const auto lines = rig.log.tail();
    EXPECT_TRUE(lines.back().ends_with("Session restored from backup: " + backup.path().string()));
}

// An existing folder without config.json is turned down before anything is touched, and the
// sentence says what was looked for.
TEST(Session, RestoreFromAFolderWithoutSettingsChangesNothing) {
    TempDir empty;
    WindowRig rig([](WindowRig& r) { r.library.add((r.dir / "Keep.wav").string()); });
    rig.wait_until_ready();
    rig.said.clear();
    rig.folder_choices.push_back(QString::fromStdString(empty.path().string()));
    rig.window->commands().run(CommandId::restore_backup);
    EXPECT_EQ(rig.said,
              QStringList(
                  {"No backup found in that folder. The folder must contain a config.json file."}));
    EXPECT_EQ(rig.library.tracks().size(), 1u);
}

TEST(Session, RestoreOfSettingsAloneKeepsTheLibrary) {
    TempDir backup;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the restore reads it.
    std::ofstream(backup / "config.json") << R"({"sfx": {"volume": 33}})";
    WindowRig rig([](WindowRig& r) { r.library.add((r.dir / "Keep.wav").string()); });
    rig.folder_choices.push_back(QString::fromStdString(backup.path().string()));
    rig.window->commands().run(CommandId::restore_backup);
    // Checked right after the command, with no wait: the settings are in force when it returns. A
    // backup without library.json is accepted and leaves the tracks alone.
    EXPECT_EQ(rig.config.get(keys::sfx::volume), 33);
    EXPECT_EQ(rig.library.tracks().size(), 1u);
}

// After each refusal, both the files on disk and the values in memory must be those from before.
TEST(Session, ARestoreFromABadBackupChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        std::string config;
        // Without a value, the backup has no library.json.
        std::optional<std::string> library;
        const char* said;  // the whole sentence, or its start when it ends in a system message
    };
    // The volume differs from the rig's 70, so settings that slipped through show at once.
    const std::string good_config = R"({"sfx": {"volume": 33}})";
    // It holds one track, just like the rig's library, so the count alone could not tell them
    // apart; the comparison of the file text does.
    const std::string good_library = R"({"tracks": [{"path": "/m/New.wav", "name": "New"}]})";
    // The settings are checked before the library and the log files, so each case fails at its own
    // step. The deep JSON has matching brackets and is refused for its 100000 levels of nesting,
    // while the broken one lacks its last brace.
    const Case cases[] = {
        {"foreign JSON", R"({"name": "another program", "windows": [1, 2]})", std::nullopt,
         "Restore failed: config.json in that folder holds no Quorvel settings."},
        {"broken JSON", R"({"sfx": {"volume": 33})", good_library,
         "Restore failed: config.json in that folder is damaged."},
        {"deep JSON",
         R"({"sfx": {"volume": 33}, "ui": )" + std::string(100000, '[') + std::string(100000, ']') +
             "}",
         good_library, "Restore failed: config.json in that folder is damaged."},
        {"a section that is no map", R"({"sfx": 5, "audio": {}})", std::nullopt,
         "Restore failed: config.json in that folder is damaged."},
        {"valid settings, broken library", good_config, R"({"tracks": [{"path": "/m/New.wav")",
         "Restore failed: library.json in that folder is damaged."},
        {"valid settings, foreign library", good_config, R"({"songs": ["a", "b"]})",
         "Restore failed: library.json in that folder holds no Quorvel music library."},
        // Good files, but a log file cannot take its place (a folder stands there): the settings
        // and library already replaced are put back.
        {"a log file that cannot be replaced", good_config, good_library, "Restore failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir backup;
        std::ofstream(backup / "config.json") << c.config;
        if (c.library) std::ofstream(backup / "library.json") << *c.library;
        std::ofstream(backup / "activity.log.1") << "[2024-01-01 10:00:00] from the backup\n";
        WindowRig rig([](WindowRig& r) {
            r.config.set(keys::sfx::volume, 70);
            r.config.save();
            r.library.add((r.dir / "Keep.wav").string());
            // Made in every case, but it matters in the last one alone: the others are refused
            // before the log files are reached.
            std::filesystem::create_directories(r.dir / "logs" / "activity.log.1");
        });
        rig.wait_until_ready();
        const std::string config_before = read_text(rig.dir / "config.json");
        const std::string library_before = read_text(rig.dir / "library.json");

        rig.said.clear();
        rig.folder_choices.push_back(QString::fromStdString(backup.path().string()));
        rig.window->commands().run(CommandId::restore_backup);
        ASSERT_EQ(rig.said.size(), 1);
        // A sentence with a full stop is compared whole. The last case has just the start, since
        // the system's own wording follows it.
        if (std::string_view(c.said).ends_with(".")) {
            EXPECT_EQ(rig.said[0], c.said);
        } else {
            EXPECT_TRUE(rig.said[0].startsWith(c.said)) << rig.said[0].toStdString();
        }
        EXPECT_EQ(read_text(rig.dir / "config.json"), config_before);
        EXPECT_EQ(read_text(rig.dir / "library.json"), library_before);
        EXPECT_EQ(rig.config.get(keys::sfx::volume), 70);
        EXPECT_EQ(rig.library.tracks().size(), 1u);
        // The next save writes what the program holds, which is still the session it had.
        rig.config.save();
        EXPECT_EQ(read_text(rig.dir / "config.json"), config_before);
    }
}

// With no folder choice queued, both dialogs count as cancelled.
TEST(Session, CancelledFolderDialogsSayNothingAndAFailedCopySaysWhy) {
    WindowRig rig;
    rig.window->commands().run(CommandId::backup_session);
    rig.window->commands().run(CommandId::restore_backup);
    EXPECT_TRUE(rig.said.isEmpty());

    // The settings file was never written: the first copy fails.
    TempDir backup;
    rig.folder_choices.push_back(QString::fromStdString(backup.path().string()));
    rig.window->commands().run(CommandId::backup_session);
    ASSERT_EQ(rig.said.size(), 1);
    EXPECT_TRUE(rig.said[0].startsWith("Backup failed: ")) << rig.said[0].toStdString();
}

}  // namespace
}  // namespace quorvel::test
