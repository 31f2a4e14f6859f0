// What keeps a live show going through the real window and its keys: Exit and Alt+F4 ask while
// anything is on air, Enter does not restart the track on air, Delete can be undone, the panic
// key works from a dialog, the queue can stop after the playing track, the queue dialogs keep
// their row, the status key says everything at once, and the media keys stay off until asked for.
#include <QLabel>
#include <QListWidget>

#include "audio/engine_test_access.h"
#include "ui/capabilities/remote_control/remote_control.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/on_air_status.h"
#include "ui/controllers/song_actions.h"
#include "ui/controllers/track_list.h"
#include "ui/dialogs/queue_dialog.h"
#include "ui/panels/music_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

struct OnAirRig : WindowRig {
    explicit OnAirRig(double seconds = 5.0)
        : WindowRig([seconds](WindowRig& r) {
              r.add_tracks({"One", "Two", "Three"}, seconds);
          }) {
        window->focus_workspace(Region::music_list);
        said.clear();
    }
    void select(int row) { window->music_panel().track_list()->setCurrentRow(row); }
    // Blocks until the engine's main track has ended and the window has heard of it.
    bool play_to_the_end() {
        bool ended = false;
        for (int i = 0; i < 2000 && !ended; ++i) {
            pump();
            ended = !engine->is_playing();
        }
        window->deck().poll();
        return ended;
    }
    QStringList questions;
    // The window's Yes/No questions, answered in order and remembered.
    void answer(std::initializer_list<QMessageBox::StandardButton> buttons) {
        answers.insert(answers.end(), buttons);
        window->seam().ask_yes_no = [this](QWidget*, const QString& title, const QString& text) {
            questions << title + u'|' + text;
            if (answers.empty()) return QMessageBox::No;
            const auto next = answers.front();
            answers.pop_front();
            return next;
        };
    }
};

TEST(OnAir, ExitAsksWhileMusicPlaysAndNoKeepsTheShow) {
    OnAirRig rig;
    rig.answer({QMessageBox::No, QMessageBox::Yes});
    rig.select(0);
    rig.press(Qt::Key_Return);
    ASSERT_TRUE(rig.engine->is_playing());

    rig.send(Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(rig.questions, QStringList({"Exit Quorvel|Music is playing. Exit Quorvel anyway?"}));
    EXPECT_TRUE(rig.said.contains("Exit cancelled."));
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_TRUE(rig.engine->is_playing());

    rig.window->commands().run(CommandId::exit);  // the File menu's Exit: the same question
    EXPECT_EQ(rig.questions.size(), 2);
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(rig.said.count("Quorvel shutting down."), 1);
}

TEST(OnAir, WithNothingOnAirExitClosesWithoutAQuestion) {
    OnAirRig rig;
    rig.answer({});
    rig.send(Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(rig.questions.isEmpty());
    EXPECT_FALSE(rig.window->isVisible());
}

TEST(OnAir, EnterOnThePlayingTrackRestartsItOnlyWhenPressedAgainSoon) {
    OnAirRig rig;
    double now = 100.0;
    rig.window->deck().set_clock([&] { return now; });
    rig.select(0);
    rig.press(Qt::Key_Return);
    const auto first = rig.engine->status().main_serial;
    rig.press(Qt::Key_Return);
    EXPECT_EQ(rig.engine->status().main_serial, first);  // still the same start
    EXPECT_EQ(rig.said, QStringList({"Playing: One.",
                                     "One is already playing. Press Enter again to restart it."}));
    now += MusicDeck::RESTART_CONFIRM_SECONDS + 1.0;  // too late: this press only warns again
    rig.press(Qt::Key_Return);
    EXPECT_EQ(rig.engine->status().main_serial, first);
    now += 1.0;
    rig.press(Qt::Key_Return);
    EXPECT_EQ(rig.engine->status().main_serial, first + 1);
    EXPECT_EQ(rig.said.count("Playing: One."), 2);
    // Another track is no restart: it starts at once.
    rig.select(1);
    rig.press(Qt::Key_Return);
    EXPECT_EQ(rig.said.back(), "Playing: Two.");
}

TEST(OnAir, DeleteInTheListIsUndoneInPlaceWithItsQueuePlaces) {
    OnAirRig rig;
    const auto tracks = rig.library.tracks();
    rig.library.queue_add(tracks[2].path);
    rig.library.queue_add(tracks[1].path);
    rig.select(1);
    rig.press(Qt::Key_Delete);
    ASSERT_EQ(rig.library.tracks().size(), 2u);
    ASSERT_EQ(rig.library.queue().size(), 1u);
    rig.select(0);
    rig.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rig.said.back(), "Two restored to the list.");
    EXPECT_EQ(rig.library.tracks(), tracks);
    EXPECT_EQ(rig.library.queue(), std::vector<std::string>({tracks[2].path, tracks[1].path}));
    EXPECT_EQ(rig.window->tracks().selected_index(), MediaLibrary::Index{1});
    EXPECT_EQ(MediaLibrary(rig.dir / "library.json").tracks(), tracks);  // stored
    rig.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rig.said.back(), "Nothing to undo.");
}

TEST(OnAir, ThePanicKeyFadesFromInsideADialogAndASecondPressStopsAtOnce) {
    OnAirRig rig;
    rig.select(0);
    rig.press(Qt::Key_Return);
    ASSERT_TRUE(rig.engine->is_playing());
    bool faded = false;
    rig.dialogs.push_back([&](QDialog& dialog) {
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && focus->window() == &dialog);
        QTest::keyClick(focus, Qt::Key_F12);
        // Half a second of blocks: the track has faded out and ended.
        for (int i = 0; i < 100 && rig.engine->is_playing(); ++i) rig.pump();
        faded = !rig.engine->is_playing();
        return int(QDialog::Rejected);
    });
    rig.press(Qt::Key_F3);  // the Play Queue dialog
    EXPECT_TRUE(faded);
    EXPECT_EQ(rig.said.count("All audio fading out."), 1);

    rig.press(Qt::Key_Return);
    rig.dialogs.push_back([&](QDialog&) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        EXPECT_FALSE(rig.engine->is_playing());  // at once, without a block rendered
        return int(QDialog::Rejected);
    });
    rig.press(Qt::Key_F3, Qt::ShiftModifier);  // the Next Queue dialog
    EXPECT_EQ(rig.said.back(), "Emergency stop. All audio stopped.");
}

TEST(OnAir, StopAfterThisTrackHoldsTheQueueAtARealEnd) {
    OnAirRig rig(0.3);
    rig.library.queue_add(rig.library.tracks()[1].path);
    rig.window->tracks().refresh_queue_status();
    rig.select(0);
    rig.press(Qt::Key_Return);
    rig.press(Qt::Key_F4);
    EXPECT_EQ(rig.said.back(), "Stop after this track on.");
    EXPECT_EQ(rig.window->music_panel().queue_label()->text(),
              "Queue: 1 track \u2014 next: Two \u2014 stops after this track");
    ASSERT_TRUE(rig.play_to_the_end());
    EXPECT_EQ(rig.said.back(), "Stopped after One. Two is next.");
    EXPECT_FALSE(rig.engine->is_playing());
    EXPECT_EQ(rig.library.queue().size(), 1u);
    EXPECT_EQ(rig.window->music_panel().queue_label()->text(), "Queue: 1 track \u2014 next: Two");

    // Pressed twice it is taken back, and the queue goes on.
    rig.select(2);
    rig.press(Qt::Key_Return);
    rig.press(Qt::Key_F4);
    rig.press(Qt::Key_F4);
    EXPECT_EQ(rig.said.back(), "Stop after this track off.");
    ASSERT_TRUE(rig.play_to_the_end());
    EXPECT_EQ(rig.said.back(), "Now playing: Two.");
    EXPECT_TRUE(rig.engine->is_playing());
}

TEST(OnAir, QueueDialogsKeepTheRowTheyActedOn) {
    OnAirRig rig;
    for (const auto& t : rig.library.tracks()) rig.library.queue_add(t.path);
    PlayQueueDialog dialog(
        rig.library, rig.announcer,
        [&](const TrackEntry& e) { rig.window->song_actions().play_on_main(e); }, rig.window.get());
    auto rows = [&] {
        QStringList out;
        for (int r = 0; r < dialog.rows()->count(); ++r) out << dialog.rows()->item(r)->text();
        return out;
    };
    dialog.rows()->setCurrentRow(2);
    dialog.move_up();
    dialog.move_up();
    EXPECT_EQ(rows(), QStringList({"1. Three", "2. One", "3. Two"}));
    EXPECT_EQ(dialog.rows()->currentRow(), 0);
    dialog.move_down();
    EXPECT_EQ(dialog.rows()->currentRow(), 1);
    dialog.remove();  // Three goes; the row that follows takes its place
    EXPECT_EQ(rows(), QStringList({"1. One", "2. Two"}));
    EXPECT_EQ(dialog.rows()->currentRow(), 1);
    dialog.undo();
    EXPECT_EQ(rows(), QStringList({"1. One", "2. Three", "3. Two"}));
    EXPECT_EQ(dialog.rows()->currentRow(), 1);
    dialog.clear_queue();
    dialog.undo();
    EXPECT_EQ(rows().size(), 3);
    EXPECT_EQ(rig.said, QStringList({"Moved up in Play Queue.", "Moved up in Play Queue.",
                                     "Moved down in Play Queue.", "Removed from Play Queue.",
                                     "Three restored to the Play Queue.", "Play Queue cleared.",
                                     "3 tracks restored to the Play Queue."}));
    // Enter plays the row at once and takes it out of the play queue.
    dialog.rows()->setCurrentRow(0);
    QTest::keyClick(dialog.rows(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rig.said.back(), "Playing: One.");
    EXPECT_EQ(rig.library.queue().size(), 2u);
}

TEST(OnAir, StatusSentenceSaysWhatIsOnInAFixedOrder) {
    NowPlaying playing{true, false, "Opener", 200.0, 80.0, 1.0, std::nullopt, std::nullopt};
    NowPlaying paused{true, true, "Opener", std::nullopt, 5.0, 1.0, std::nullopt, std::nullopt};
    // With a track queued and segues on, the time runs to the segue point; without one, to the
    // cue-out.
    NowPlaying segueing{true, false, "Opener", 200.0, 80.0, 1.0, 180.0, 190.0};
    NowPlaying ending{true, false, "Opener", 200.0, 80.0, 1.0, std::nullopt, 190.0};
    struct Case {
        OnAirFacts facts;
        const char* said;
    } cases[] = {
        {{}, "No music playing. Queue empty. Microphone off."},
        {{playing, "Closer", false, true, true, true, true, true, std::nullopt},
         "Playing: Opener, 02:00 left. Next: Closer. Microphone on. Recording. Live. Performance "
         "mode."},
        {{segueing, "Closer", false, false, false, false, false, false, std::nullopt},
         "Playing: Opener, segue in 01:40. Next: Closer. Microphone off."},
        {{ending, std::nullopt, false, false, false, false, false, false, std::nullopt},
         "Playing: Opener, 01:50 left. Queue empty. Microphone off."},
        {{ending, std::nullopt, false, false, false, false, false, false, QString("live assist")},
         "Playing: Opener, 01:50 left. Queue empty. Microphone off. Automation: live assist."},
        {{paused, std::nullopt, true, false, false, true, false, false, std::nullopt},
         "Paused: Opener. Queue empty. Stops after this track. Microphone off. Stream "
         "reconnecting."},
    };
    for (const Case& c : cases) EXPECT_EQ(on_air_sentence(c.facts), QString::fromUtf8(c.said));
}

TEST(OnAir, F2SpeaksTheStatusInEveryRegion) {
    OnAirRig rig;
    rig.library.queue_add(rig.library.tracks()[1].path);
    rig.select(0);
    rig.press(Qt::Key_Return);
    // The length comes from the track's reader; until then the status has no time to tell.
    ASSERT_TRUE(
        eventually_processing([&] { return rig.window->deck().now_playing().time_left(); }));
    rig.window->focus_workspace(Region::sfx);
    rig.said.clear();
    rig.press(Qt::Key_F2);
    ASSERT_EQ(rig.said.size(), 1);
    EXPECT_TRUE(rig.said[0].startsWith("Playing: One, 00:0")) << rig.said[0].toStdString();
    EXPECT_TRUE(rig.said[0].endsWith(" left. Next: Two. Microphone off."));
}

TEST(OnAir, AFileNameCannotForgeALineOfTheActivityLog) {
    OnAirRig rig;
    const std::string forged = "Evil\n[2026-01-01 00:00:00] Application closed cleanly.";
    rig.window->deck().play_path(write_tone(rig.dir / (forged + ".wav")).string());
    const auto lines = rig.log.tail(5);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with(
        "] Playing: Evil\\x0a[2026-01-01 00:00:00] Application closed cleanly."))
        << lines.back();
}

TEST(OnAir, MediaKeysAreOffUntilSwitchedOn) {
    OnAirRig rig;
    EXPECT_EQ(rig.window->capability<RemoteControl>().media_player(), nullptr);
    EXPECT_TRUE(rig.config.get(keys::control::media_keys).is_null());  // nothing written
}

}  // namespace
}  // namespace quorvel::test
