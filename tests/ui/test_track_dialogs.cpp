// Track Settings, Song Information, Recently Played and Next Queue, through the real window's
// launchers where they have one.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "audio/engine/music_voice.h"
#include "audio/engine_test_access.h"
#include "core/loudness_cache.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/song_actions.h"
#include "ui/dialogs/queue_dialog.h"
#include "ui/dialogs/recently_played_dialog.h"
#include "ui/dialogs/song_info_dialog.h"
#include "ui/dialogs/track_dialogs_text.h"
#include "ui/dialogs/track_settings_dialog.h"
#include "ui/panels/music_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// The table fixes how parse_seconds treats what a user may type: blanks around the number are
// dropped, a negative value becomes 0.0, and text that is not one finite number from end to end
// gives nullopt. So "30s" is refused rather than cut down to 30, and "1e999", too large for a
// double, is refused just as "inf" is.
TEST(TrackDialogs, SecondsParser) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {" 12.5 ", 12.5},
        {"45", 45.0},
        {"-3", 0.0},
        {"+7", 7.0},
        {"1e2", 100.0},
        {".5", 0.5},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1:30", std::nullopt},
        {"30s", std::nullopt},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"+-3", std::nullopt},
        {"1-2", std::nullopt},
    };
    // One loop checks all the rows, so the input is added to the failure message to tell which row
    // broke.
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_seconds(text), expected) << text;
    // A whole number keeps its one decimal. The test below relies on this form when it expects a
    // stored 90.0 to appear in the outro field as "90.0".
    EXPECT_EQ(seconds_text(30.0), "30.0");
    EXPECT_EQ(seconds_text(2.5), "2.5");
    EXPECT_EQ(seconds_text(0.1), "0.1");
}

TEST(TrackDialogs, TrackSettingsSavesThroughTheLibraryAndTheMarkersReachThePlayingTrack) {
    WindowRig rig([](WindowRig& r) {
        r.add_tracks({"Opener"});
        TrackFields f;
        f.fade_out = 45.0;  // only a hand-edited file holds this
        f.outro = 90.0;
        r.library.set_entry_fields(0, f);
    });
    // The track has to be playing before the settings are opened, because the end of the test
    // reads the markers from the main voice. Return in the focused list starts it, and said is
    // then cleared so that only the dialog's own sentence is compared.
    rig.window->focus_workspace(Region::music_list);
    rig.press(Qt::Key_Return);
    rig.said.clear();
    // The handler is pushed before the command runs, as it does the user's part while the command
    // has the dialog open. It hands back the dialog's result code.
    rig.dialogs.push_back([](QDialog& d) {
        auto& dialog = dynamic_cast<TrackSettingsDialog&>(d);
        EXPECT_EQ(dialog.windowTitle(), "Track Settings: Opener");
        EXPECT_TRUE(dialog.fade_in_box()->hasFocus());
        // The stored 45.0 lies above what the box accepts, so it shows 30.0. Nothing edits this
        // box, yet Save writes back what it shows, which is why the library holds 30.0 afterwards.
        EXPECT_EQ(dialog.fade_out_box()->value(), 30.0);
        EXPECT_EQ(dialog.outro_field()->text(), "90.0");
        dialog.fade_in_box()->setValue(2.5);
        dialog.intro_field()->setText(" 12.5 ");
        // "1:30" is not a number of seconds for parse_seconds, so saving it clears the marker: the
        // stored outro goes from 90.0 to none instead of keeping its old value.
        dialog.outro_field()->setText("1:30");
        QTest::keyClick(dialog.fade_in_box(), Qt::Key_Return);  // Enter presses Save
        return dialog.result();
    });
    rig.window->commands().run(CommandId::track_settings);
    EXPECT_EQ(rig.said, QStringList({"Track settings saved for Opener."}));
    // A second MediaLibrary loads library.json afresh, so these checks cover what reached the disk
    // and not just the copy in memory.
    const TrackEntry stored = MediaLibrary(rig.dir / "library.json").tracks()[0];
    EXPECT_EQ(stored.fade_in, 2.5);
    EXPECT_EQ(stored.fade_out, 30.0);
    EXPECT_EQ(stored.intro, 12.5);
    EXPECT_EQ(stored.outro, std::nullopt);
    // The playing track plays with the stored markers at once.
    auto voice = std::dynamic_pointer_cast<MusicVoice>(internals(*rig.engine)._main_voice());
    ASSERT_TRUE(voice);
    // The pair is intro, then outro. The voice was started before the dialog opened, so finding
    // 12.5 and no outro here means that saving updated a voice already in play.
    EXPECT_EQ(voice->markers(),
              std::make_pair(std::optional<double>(12.5), std::optional<double>()));

    // No selection: nothing opens.
    rig.said.clear();
    // Row -1 leaves the list without a current row. No dialog handler is pushed this time; the
    // command is expected to end at its announcement.
    rig.window->music_panel().track_list()->setCurrentRow(-1);
    rig.window->commands().run(CommandId::track_settings);
    EXPECT_EQ(rig.said, QStringList({"No track selected."}));
}

TEST(TrackDialogs, TrackSettingsForATrackThatLeftTheLibraryWritesNothing) {
    WindowRig rig([](WindowRig& r) { r.add_tracks({"Gone"}); });
    // The entry is a copy, so it stays usable after remove(0) has taken the track out of the
    // library.
    const TrackEntry entry = rig.library.tracks()[0];
    TrackSettingsDialog dialog(entry, rig.library, rig.announcer, rig.window.get());
    // The removal comes after the dialog is built and before Save is clicked, which gives the case
    // of a track that disappears while its settings are open.
    rig.library.remove(0);
    dialog.intro_field()->setText("5");
    dialog.findChild<QPushButton*>("save_button")->click();
    // Rejected is also the result of a QDialog that has not finished, so this shows that Save did
    // not accept, not that the dialog was closed.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(rig.said.isEmpty());
}

// An optional field gets a line only when it is set, so the bare entry has two lines. Marker times
// drop the fraction, 65.7 becoming 01:05, and minutes run past 59 instead of turning into hours,
// so 4500 seconds reads 75:00. Cues are listed by number although "3" is given before "1".
TEST(TrackDialogs, SongInformationLines) {
    TrackEntry bare;
    bare.name = "Opener";
    bare.path = "/music/Opener.flac";
    EXPECT_EQ(song_info_lines(bare), QStringList({"Name: Opener", "File: /music/Opener.flac"}));
    TrackEntry full = bare;
    full.fade_in = 2.5;
    full.fade_out = 30.0;
    full.intro = 65.7;
    full.outro = 4500.0;
    full.hot_cues = Json({{"3", 70.0}, {"1", 42.0}});
    EXPECT_EQ(song_info_lines(full),
              QStringList({"Name: Opener", "File: /music/Opener.flac", "Fade-in: 2.5 seconds",
                           "Fade-out: 30.0 seconds", "Intro marker: 01:05", "Outro marker: 75:00",
                           "Cue 1: 00:42", "Cue 3: 01:10"}));
}

// Song Information from the song actions ends with what the background analysis found: the
// loudness and the cue points.
TEST(TrackDialogs, SongInformationTellsTheMeasuredLoudness) {
    // Only the first file gets an analysis, stored under its path and file stamp. "Closer" has
    // none and so covers the "not measured yet" lines.
    WindowRig rig([](WindowRig& r) {
        const auto paths = r.add_tracks({"Opener", "Closer"});
        LoudnessCache cache(r.dir / "loudness.json");
        cache.store(paths[0], *file_stamp(paths[0]),
                    FileAnalysis{{-14.24, 5.0, -0.31}, CuePoints{1.52, 178.3, 181.02}});
        ASSERT_TRUE(cache.save());
    });
    // Loudness and peak are rounded to one decimal and written with the minus sign U+2212, not a
    // hyphen: -14.24 gives 14.2 after the sign. Cue points keep hundredths, so 178.3 seconds is 2
    // * 60 + 58.3, shown as 02:58.30.
    const std::pair<std::size_t, QStringList> cases[] = {
        {0,
         {QStringLiteral("Loudness: \u221214.2 LUFS. True peak: \u22120.3 dBTP."),
          QStringLiteral("Cue-in: 00:01.52. Segue: 02:58.30. Cue-out: 03:01.02.")}},
        {1,
         {QStringLiteral("Loudness: not measured yet."),
          QStringLiteral("Cue points: not measured yet.")}},
    };
    for (const auto& [track, lines] : cases) {
        QString shown;
        rig.dialogs.push_back([&](QDialog& d) {
            shown = d.findChild<QLabel*>("song_information")->text();
            return int(QDialog::Rejected);
        });
        const TrackEntry entry = rig.library.tracks()[track];
        rig.window->song_actions().show_song_information(entry);
        EXPECT_EQ(shown.split(u'\n'), song_info_lines(entry) + lines);
    }
}

TEST(TrackDialogs, RecentlyPlayedPlaysTheChosenRowAndCloses) {
    WindowRig rig([](WindowRig& r) { r.add_tracks({"Old", "Newer", "Newest"}); });
    // Plays are recorded from "Old" to "Newest" and the dialog lists the latest first, so row 1 is
    // "Newer".
    for (std::size_t i = 0; i < 3; ++i) rig.library.record_played(rig.library.tracks()[i]);
    rig.said.clear();
    rig.dialogs.push_back([](QDialog& d) {
        auto& dialog = dynamic_cast<RecentlyPlayedDialog&>(d);
        EXPECT_EQ(dialog.rows()->count(), 3);
        EXPECT_EQ(dialog.rows()->item(0)->text(), "Newest");
        EXPECT_TRUE(dialog.rows()->hasFocus());
        dialog.rows()->setCurrentRow(1);
        QTest::keyClick(dialog.rows(), Qt::Key_Enter);
        return dialog.result();
    });
    rig.window->commands().run(CommandId::recently_played);
    EXPECT_EQ(rig.said, QStringList({"Playing: Newer."}));
    // Playing from the dialog counts as a new play, which moves "Newer" ahead of "Newest" in the
    // history.
    EXPECT_EQ(rig.library.recently_played().front()["name"], "Newer");
}

TEST(TrackDialogs, NextQueueMovesRemovesClearsAndPlays) {
    WindowRig rig([](WindowRig& r) {
        r.add_tracks({"A", "B", "C"});
        for (const auto& t : r.library.tracks()) r.library.next_queue_add(t.path);
        // This path is in the queue but not in the library, so its row takes its name from the
        // file, without the extension.
        r.library.next_queue_add((r.dir / "Unlisted.mp3").string());
    });
    NextQueueDialog dialog(
        rig.library, rig.announcer,
        [&](const TrackEntry& e) { rig.window->song_actions().play_on_main(e); }, rig.window.get());
    auto rows = [&] {
        QStringList out;
        for (int r = 0; r < dialog.rows()->count(); ++r) out << dialog.rows()->item(r)->text();
        return out;
    };
    EXPECT_EQ(dialog.heading()->text(), "Next Queue \u2014 4 tracks.");
    EXPECT_EQ(rows(), QStringList({"1. A", "2. B", "3. C", "4. Unlisted"}));
    dialog.rows()->setCurrentRow(0);
    dialog.move_up();  // already first: nothing
    dialog.rows()->setCurrentRow(3);
    dialog.move_down();  // already last: nothing
    EXPECT_TRUE(rig.said.isEmpty());
    dialog.rows()->setCurrentRow(0);
    dialog.move_down();
    EXPECT_EQ(rows(), QStringList({"1. B", "2. A", "3. C", "4. Unlisted"}));
    EXPECT_EQ(dialog.rows()->currentRow(), 1);  // still on A
    dialog.rows()->setCurrentRow(-1);
    dialog.move_up();  // no current row: nothing
    // Row 3 is the unlisted file. With no library entry to play, the dialog stays open and the
    // same row can then be removed.
    dialog.rows()->setCurrentRow(3);
    dialog.play_on_main();  // not in the library: stays open
    EXPECT_FALSE(rig.engine->is_playing());
    dialog.remove();
    EXPECT_EQ(dialog.heading()->text(), "Next Queue \u2014 3 tracks.");
    // Exactly two sentences since the start: the moves at either end, the move without a current
    // row and the refused play were all silent.
    EXPECT_EQ(rig.said, QStringList({"Moved down in Next Queue.", "Removed from Next Queue."}));
    // The queue is now B, A, C, so row 2 is C.
    dialog.rows()->setCurrentRow(2);
    dialog.play_on_main();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rig.said.back(), "Playing: C.");
    EXPECT_EQ(rig.library.next_queue().size(), 3u);  // playing from it leaves the queue as it was

    NextQueueDialog again(
        rig.library, rig.announcer, [](const TrackEntry&) {}, rig.window.get());
    // The second call works on an empty queue and is still announced, hence the count of two
    // below.
    again.clear_queue();
    again.clear_queue();
    EXPECT_EQ(again.heading()->text(), "Next Queue \u2014 0 tracks.");
    EXPECT_EQ(again.heading()->accessibleName(), "Next Queue \u2014 0 tracks.");
    EXPECT_EQ(rig.said.count("Next Queue cleared."), 2);
}

TEST(TrackDialogs, NextQueueHeadingForOneTrack) {
    WindowRig rig([](WindowRig& r) {
        r.add_tracks({"Solo"});
        r.library.next_queue_add(r.library.tracks()[0].path);
    });
    NextQueueDialog dialog(
        rig.library, rig.announcer, [](const TrackEntry&) {}, rig.window.get());
    EXPECT_EQ(dialog.heading()->text(), "Next Queue \u2014 1 track.");
}

}  // namespace
}  // namespace quorvel::test
