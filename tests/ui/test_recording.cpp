// Recording through the window: F9 starts and stops it with its sentences, the file holds every
// block the main output played, and the show log puts the cart fired and the track started at
// their offsets into the recording; the settings choose the format, the folder and what is logged.
#include <sndfile.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <atomic>
#include <cstdio>
#include <thread>

#include "core/show_log.h"
#include "text_file.h"
#include "ui/capabilities/recording/recording.h"
#include "ui/capabilities/recording/show_log_dialog.h"
#include "ui/panels/music_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// Frames the main output plays in one pump(). The tests turn pumps into file lengths and offsets
// with it: 200 pumps are 51200 frames, about 1.16 s at 44100 Hz.
constexpr int BLOCK = 256;

// Reads the length from the header alone. A file that cannot be opened gives -1, which matches no
// expected length, and leaves format as the caller set it. The mask drops the sample encoding
// bits, so the result compares directly with SF_FORMAT_FLAC or SF_FORMAT_WAV.
sf_count_t frames_in(const std::filesystem::path& path, int* format = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    if (format) *format = info.format & SF_FORMAT_TYPEMASK;
    return info.frames;
}

// A window with one cart on Q, one track and a recording folder inside the rig's own directory.
// The base is constructed before folder, so the lambda must build the path from r.dir and not from
// the member.
struct RecordingRig : WindowRig {
    std::filesystem::path folder;
    explicit RecordingRig(const std::function<void(WindowRig&)>& prepare = {})
        : WindowRig([&](WindowRig& r) {
              r.config.set(keys::recording::folder, (r.dir / "Shows").string());
              r.slots_setting({{"q", write_tone(r.dir / "horn.wav").string()}});
              r.add_tracks({"Opener"});
              // Runs last, so a test's own settings win over the rig's.
              if (prepare) prepare(r);
          }),
          folder(dir / "Shows") {}
    void pump_blocks(int n) {
        for (int i = 0; i < n; ++i) pump();
    }
    Recording& recording() { return window->capability<Recording>(); }
};

// The pumps before each event fix its offset: 20 before the cart, 20 + 40 = 60 before the track,
// and 200 in all by the stop. Changing one count shifts the expected log and file length with it.
TEST(Recording, F9StartsAndStopsItAndTheLogHasTheCartAndTheTrackAtTheirOffsets) {
    RecordingRig rig;
    rig.press(Qt::Key_F9);
    EXPECT_EQ(rig.said, QStringList({"Recording started."}));
    // Taken while the recording runs; the path is needed after the stop to open the file and its
    // two logs.
    const auto file = rig.recording().file();
    EXPECT_EQ(file.parent_path(), rig.folder);
    EXPECT_EQ(file.extension(), ".flac");

    rig.pump_blocks(20);
    rig.press(Qt::Key_Q);  // the cart, 20 blocks in
    rig.pump_blocks(40);
    // Return has to reach the music list, with a row selected, for it to start the track.
    rig.window->focus_workspace(Region::music_list);
    rig.window->music_panel().track_list()->setCurrentRow(0);
    rig.press(Qt::Key_Return);  // the track, 60 blocks in
    rig.pump_blocks(140);
    // Drops what the cart and the track announced, so that the stop sentence can be compared as
    // the whole list.
    rig.said.clear();
    rig.press(Qt::Key_F9);
    // The length is given in whole seconds, rounded down: 1.16 s reads 00:01.
    EXPECT_EQ(rig.said, QStringList({QString::fromStdString("Recording stopped: 00:01. Saved to " +
                                                            file.string() + ".")}));
    EXPECT_FALSE(rig.recording().active());

    int format = 0;
    // An exact count: a block lost at the start, while the file is written or at the stop would
    // show here.
    EXPECT_EQ(frames_in(file, &format), 200 * BLOCK);
    EXPECT_EQ(format, SF_FORMAT_FLAC);
    // replace_extension changes the path in place, so it works on a copy and file keeps its .flac
    // name for the checks below.
    auto beside = [&](const char* ext) {
        auto p = file;
        return read_text(p.replace_extension(ext));
    };
    // Both logs name the sound files by full path, which differs from run to run with the rig's
    // directory.
    const std::string horn = (rig.dir / "horn.wav").string();
    const std::string opener = (rig.dir / "Opener.wav").string();
    // 20 blocks are 0.116 s, 8.7 CUE frames; 60 blocks are 0.348 s, 26.1 CUE frames.
    EXPECT_EQ(beside(".cue"), "FILE \"" + file.filename().string() +
                                  "\" WAVE\n"
                                  "  TRACK 01 AUDIO\n"
                                  "    TITLE \"Cart Q: horn\"\n"
                                  "    REM FILE \"" +
                                  horn +
                                  "\"\n"
                                  "    INDEX 01 00:00:09\n"
                                  "  TRACK 02 AUDIO\n"
                                  "    TITLE \"Opener\"\n"
                                  "    REM FILE \"" +
                                  opener +
                                  "\"\n"
                                  "    INDEX 01 00:00:26\n");
    // This log counts whole seconds, so 0.116 s and 0.348 s both read 00:00:00, and the order of
    // the lines is what tells them apart. The CUE sheet rounds to the nearest of 75 frames a
    // second: 8.7 gives 09 and 26.1 gives 26.
    EXPECT_EQ(beside(".txt"),
              "00:00:00  Cart Q: horn (" + horn + ")\n00:00:00  Track: Opener (" + opener + ")\n");

    // The day's log has both, and Help, View Show Log shows it.
    QString shown;
    // Queued before the command runs, because the handler answers the dialog while the command has
    // it open. The text is copied out there, and the returned value is the dialog's result.
    rig.dialogs.push_back([&](QDialog& d) {
        shown = d.findChild<QPlainTextEdit*>()->toPlainText();
        return int(QDialog::Rejected);
    });
    rig.window->commands().run(CommandId::show_log);
    const QStringList lines = shown.split(u'\n');
    // Stops the test here on any other count, since the next two checks index both lines.
    ASSERT_EQ(lines.size(), 2) << shown.toStdString();
    // Only the end is compared, as the start of the line is not the offset into the recording that
    // the other logs hold.
    EXPECT_TRUE(lines[0].endsWith(QString::fromStdString("  Cart Q: horn (" + horn + ")")));
    EXPECT_TRUE(lines[1].endsWith(QString::fromStdString("  Track: Opener (" + opener + ")")));
}

// F9 is not pressed here: whether a recording runs after the cart depends on the case's settings
// alone. The cart and the track are fired in each case, so the number of CUE tracks shows which of
// them was logged.
TEST(Recording, SettingsChooseTheFormatWhatIsLoggedAndAStartWithTheFirstSound) {
    struct Case {
        const char* name;
        Json settings;  // the recording section
        // When false, the case ends after the playback, and format and cue_tracks are not looked
        // at.
        bool recording_after_cart;
        int format;
        int cue_tracks;
    };
    const Case cases[] = {
        {"by default nothing starts by itself", Json::object(), false, 0, 0},
        {"the first sound starts a FLAC recording",
         {{"start_with_program", true}},
         true,
         SF_FORMAT_FLAC,
         2},
        {"WAV, carts left out",
         {{"start_with_program", true}, {"format", "wav"}, {"log_carts", false}},
         true,
         SF_FORMAT_WAV,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRig rig([&](WindowRig& r) {
            // Set key by key, so the folder the rig put in the same section stays.
            for (const auto& [key, value] : c.settings.items())
                r.config.set("recording", key, value);
        });
        // Pressed before the first pump, so a recording it starts holds both runs of 10 blocks.
        rig.press(Qt::Key_Q);
        EXPECT_EQ(rig.recording().active(), c.recording_after_cart);
        EXPECT_EQ(rig.said,
                  c.recording_after_cart ? QStringList({"Recording started."}) : QStringList());
        rig.pump_blocks(10);
        rig.window->focus_workspace(Region::music_list);
        rig.window->music_panel().track_list()->setCurrentRow(0);
        rig.press(Qt::Key_Return);
        rig.pump_blocks(10);
        // Without a recording there is no file to stop or measure.
        if (!c.recording_after_cart) continue;
        const auto file = rig.recording().file();
        // Stops through the command, where the first test uses the key.
        rig.window->commands().run(CommandId::stop_recording);
        int format = 0;
        // 10 + 10 blocks, 5120 frames: the block in which the cart begins is already in the file.
        EXPECT_EQ(frames_in(file, &format), 20 * BLOCK);
        EXPECT_EQ(format, c.format);
        auto cue = file;
        const std::string sheet = read_text(cue.replace_extension(".cue"));
        int tracks = 0;
        // Each entry has one "TRACK nn AUDIO" line, so counting the word counts the entries. The
        // search goes on from at + 1, or it would find the same one again without end. With
        // log_carts off, only the music track is left.
        for (auto at = sheet.find("TRACK "); at != std::string::npos;
             at = sheet.find("TRACK ", at + 1))
            ++tracks;
        EXPECT_EQ(tracks, c.cue_tracks) << sheet;
    }
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// The writer's sentences reach the performer through the window: a removed folder ends the
// recording with its sentence, said with how long the recording is and where it is.
TEST(Recording, ARemovedFolderEndsTheRecordingWithItsSentence) {
    RecordingRig rig;
    // Lets the ready sentence pass first, so it cannot turn up among the sentences counted below.
    rig.wait_until_ready();
    rig.press(Qt::Key_F9);
    ASSERT_TRUE(rig.recording().active());
    const auto file = rig.recording().file();
    rig.pump_blocks(10);
    std::filesystem::remove_all(rig.folder);
    rig.said.clear();
    // No block is pumped after the folder is gone, so the recording has to notice the loss while
    // events are processed and not when more sound arrives.
    EXPECT_TRUE(eventually_processing([&] { return !rig.recording().active(); }));
    // The reason and the usual stop sentence must come as one announcement, not as two.
    ASSERT_EQ(rig.said.size(), 1) << rig.said.join(QStringLiteral(" | ")).toStdString();
    // 10 blocks are 2560 frames, about 0.06 s, hence 00:00.
    EXPECT_TRUE(
        rig.said[0].startsWith("The recording stopped: its folder is gone. Recording "
                               "stopped: 00:00. Saved to " +
                               QString::fromStdString(file.string())))
        << rig.said[0].toStdString();
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// File, Recording Folder: the folder chosen is stored and the next recording goes there; a
// cancelled choice changes nothing.
TEST(Recording, TheFolderChosenIsWhereTheNextRecordingGoes) {
    RecordingRig rig;
    const auto chosen = rig.dir / "Elsewhere";
    // The folder exists before it is chosen, as it would when picked in a folder dialog.
    std::filesystem::create_directories(chosen);
    // The choices are used up in order, one for each run of the command; an empty string stands
    // for a cancelled dialog.
    rig.folder_choices.push_back(QString());  // cancelled
    rig.window->commands().run(CommandId::recording_folder);
    EXPECT_EQ(rig.recording().folder(), rig.folder);
    rig.folder_choices.push_back(QString::fromStdString(chosen.string()));
    rig.window->commands().run(CommandId::recording_folder);
    EXPECT_EQ(rig.said.back(),
              QString::fromStdString("Recordings will be saved in " + chosen.string() + "."));
    // A second Config reads the file from disk, so this shows that the choice was written and not
    // just held in memory.
    EXPECT_EQ(Config(rig.dir / "config.json").read(keys::recording::folder), chosen.string());
    rig.press(Qt::Key_F9);
    EXPECT_EQ(rig.recording().file().parent_path(), chosen);
    // Ends the recording before the rig is torn down.
    rig.press(Qt::Key_F9);
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST(Recording, AnAudioRestartAtAnotherRateEndsTheRecording) {
    RecordingRig rig;
    rig.wait_until_ready();
    rig.press(Qt::Key_F9);
    rig.pump_blocks(10);
    // The new rate takes effect with the restart on the next line, so the 10 blocks already
    // recorded are at the old rate.
    rig.config.set(keys::audio::sample_rate, 48000);
    ASSERT_TRUE(rig.engine->restart().ok);
    // Without a real change of rate the recording would have no reason to end, and the wait below
    // would fail for the wrong cause.
    ASSERT_EQ(rig.engine->rate(), 48000);
    // Cleared after the restart: the sentence is expected later, when the window processes events.
    rig.said.clear();
    EXPECT_TRUE(eventually_processing([&] { return !rig.recording().active(); }));
    ASSERT_EQ(rig.said.size(), 1);
    // The comparison ends before the path, which this test does not look at.
    EXPECT_TRUE(
        rig.said[0].startsWith("The recording stopped: the sample rate changed. Recording "
                               "stopped: 00:00. Saved to "))
        << rig.said[0].toStdString();
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// File, Recording Settings: OK writes only what changed, so the section stays out of the
// settings file until then; Cancel writes nothing.
// A disk that stops answering mid-recording (the write hook never returns): the shutdown saves
// the settings and the library first and leaves the stuck writer within its deadline.
TEST(Recording, AShutdownWithAWriterStuckOnTheDiskSavesEverythingAndEndsInTime) {
    RecordingRig rig;
    // Held by shared pointers that the hook copies, because the stuck writer may still be using
    // them after the test has returned.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto stuck = std::make_shared<std::atomic<bool>>(false);
    Recorder::Options stalled;
    stalled.before_write = [release, stuck] {
        stuck->store(true);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // Set before F9, so that the recording starts with the hook in place.
    rig.recording().recorder().configure(stalled);
    rig.press(Qt::Key_F9);
    ASSERT_EQ(rig.said, QStringList({"Recording started."}));
    rig.pump_blocks(20);
    // Waits until the writer is inside the hook. A shutdown begun earlier could meet a writer that
    // is not stuck yet and prove nothing.
    ASSERT_TRUE(eventually_processing([&] { return stuck->load(); }));
    // Both changes are made while the writer hangs, so finding them on disk afterwards shows that
    // the shutdown did not wait for it before saving.
    rig.config.set(keys::sfx::volume, 37);
    rig.library.add(write_tone(rig.dir / "Late.wav").string());

    const auto before = std::chrono::steady_clock::now();
    rig.window->shutdown();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    std::printf("shutdown with a stuck writer took %.2f s\n", took);
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::sfx::volume), 37);
    // The rig's Opener and the Late track just added, read back from the file.
    EXPECT_EQ(MediaLibrary(rig.dir / "library.json").tracks().size(), 2u);
    EXPECT_TRUE(rig.said.join('\n').contains(Recorder::NOT_CLOSED));
    release->store(true);  // the left writer ends on its own
}

// The section is compared whole, so a setting written without having been changed fails the case
// as surely as one left out.
TEST(Recording, TheSettingsDialogStoresOnlyWhatChanged) {
    struct Case {
        const char* name;
        std::function<void(QDialog&)> fill;
        int result;
        Json section;  // what the saved file's recording section holds; null: nothing
        QStringList said;
    };
    const Case cases[] = {
        {"OK without a change", [](QDialog&) {}, QDialog::Accepted, nullptr, {}},
        {"WAV and carts left out",
         [](QDialog& d) {
             // The entry at index 1 is the one stored as "wav", as the expected section below
             // shows.
             d.findChild<QComboBox*>("recording/format")->setCurrentIndex(1);
             d.findChild<QCheckBox*>("recording/log_carts")->setChecked(false);
         },
         QDialog::Accepted,
         {{"format", "wav"}, {"log_carts", false}},
         {"Recording settings saved."}},
        {"Cancel after a change",
         [](QDialog& d) {
             d.findChild<QCheckBox*>("recording/start_with_program")->setChecked(true);
         },
         QDialog::Rejected,
         nullptr,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRig rig;
        rig.wait_until_ready();
        // Makes sure the file exists with the rig's folder in it, so there is a section to parse
        // even when the dialog writes nothing.
        rig.config.save();
        rig.said.clear();
        QString where;
        // The controls are found by object name, which is the section and key of the setting. The
        // handler must be queued before the command opens the dialog.
        rig.dialogs.push_back([&](QDialog& d) {
            where = d.findChild<QLabel*>("recording/where")->text();
            c.fill(d);
            return c.result;
        });
        rig.window->commands().run(CommandId::recording_settings);
        EXPECT_EQ(where, "Recordings are saved in " + QString::fromStdString(rig.folder.string()) +
                             ". File, Recording Folder changes it.");
        EXPECT_EQ(rig.said, c.said);
        // The rig's own folder setting aside, what the dialog wrote.
        Json section = Json::parse(read_text(rig.dir / "config.json")).value("recording", Json());
        // The folder comes from the rig and not from the dialog. With it gone, a section left
        // empty counts as null, which is how the cases write "nothing stored".
        section.erase("folder");
        EXPECT_EQ(section.empty() ? Json() : section, c.section);
    }
}

}  // namespace
}  // namespace quorvel::test
