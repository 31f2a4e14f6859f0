// The music deck without a window, on the real engine on the scripted device layer: fade
// decisions of a start, the transport and its sentences, the engine-event poll with the automatic
// advance, the underrun warning. Through the real window: the transport keys, the routing menu,
// the markers and performance mode.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>

#include "audio/engine/music_voice.h"
#include "audio/engine_test_access.h"
#include "controller_fixture.h"
#include "ui/commands/menu_bar.h"
#include "ui/controllers/markers.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/performance_mode.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/music_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// Gives null when the engine's main voice is absent or is not a MusicVoice, because
// dynamic_pointer_cast does. Tests that dereference the result directly rely on having started a
// track first.
std::shared_ptr<MusicVoice> main_voice(AudioEngine& engine) {
    return std::dynamic_pointer_cast<MusicVoice>(internals(engine)._main_voice());
}

void three_tracks(ServiceRig& r) {
    r.add_tracks({"One", "Two", "Three"});
}

struct DeckRig : ControllerRig {
    // The three tracks go in before prepare runs, so prepare can address library entries 0 to 2 by
    // index. An empty prepare is skipped, since calling an empty std::function would throw.
    explicit DeckRig(const std::function<void(ControllerRig&)>& prepare = {})
        : ControllerRig([&](ControllerRig& r) {
              three_tracks(r);
              if (prepare) prepare(r);
          }) {}
    // "Two" plays, "One" waits in the play queue, and a fade stop of "Two" is under way.
    void fade_stop_with_one_queued() {
        // Queued before the fade stop begins, so that any automatic advance would have something
        // to start. A test can then tell from the queue size whether one happened.
        library.queue_add(library.tracks()[0].path);
        select(1);
        deck->play_selected();
        deck->fade_stop_music();
    }
    // The test:: qualifier is needed: inside the struct the member of the same name hides the free
    // function, and an unqualified call would not compile.
    std::shared_ptr<MusicVoice> main_voice() { return test::main_voice(*engine); }
};

// The same tracks in the real window, the focus in the track list.
struct DeckWindowRig : WindowRig {
    DeckWindowRig() : WindowRig(three_tracks) {
        // Key presses go to the focused region, so the transport keys need the track list focused
        // first. Whatever is spoken during the setup is then dropped, which lets a test compare
        // said from its first own action.
        window->focus_workspace(Region::music_list);
        said.clear();
    }
    void select(int row) { window->music_panel().track_list()->setCurrentRow(row); }
    std::shared_ptr<MusicVoice> main_voice() { return test::main_voice(*engine); }
};

// Each case builds its own rig, starts "Two", in some cases over a playing "One", and compares the
// resulting voices. The incoming voice carries the fade-in and the automatic fade-out; the
// crossfade is read from the outgoing voice as its total fade-out.
TEST(MusicDeck, AStartWorksOutItsFadesFromTheTrackAndTheDefaults) {
    // The music settings of a row; those left out keep the file's defaults.
    struct Settings {
        // An empty optional means that the key is not written at all, which differs from writing
        // false or 0.0.
        std::optional<bool> fade_in_on{}, fade_out_on{};
        std::optional<double> fade_in{}, fade_out{}, crossfade{};
    };
    struct OwnFades {
        // Zero means that the track has no fade of its own, so the defaults decide.
        double fade_in = 0, fade_out = 0;
    };
    struct Expected {
        // The crossfade is compared when a track was playing before; in the other cases there is
        // no outgoing voice to carry it.
        double fade_in = 0, crossfade = 0, auto_fade_out = 0;
    };
    struct Case {
        const char* name;
        Settings settings{};
        OwnFades started{};   // the track that starts ("Two")
        OwnFades outgoing{};  // the track playing before it ("One"), when one plays
        bool playing = false, loop = false;
        Expected start{};
    };
    // Precedence for the crossfade, by example: an outgoing fade-out of 5.0 beats a crossfade
    // setting of 2.0, and an enabled default fade-out of 3.0 is used when the track has none. With
    // a setting of 0.0 and no fade-out, a manual start still uses 0.25. A default fade-out also
    // serves the new track's end, but looping suppresses that even when the track has its own 6.0.
    const Case cases[] = {
        {.name = "plain start"},
        {.name = "default fade-in",
         .settings = {.fade_in_on = true, .fade_in = 3.0},
         .start = {.fade_in = 3.0}},
        {.name = "own fade-in wins",
         .settings = {.fade_in_on = true},
         .started = {.fade_in = 4.0},
         .start = {.fade_in = 4.0}},
        {.name = "default crossfade setting",
         .settings = {.crossfade = 2.0},
         .playing = true,
         .start = {.crossfade = 2.0}},
        {.name = "no crossfade set: a quarter second",
         .settings = {.crossfade = 0.0},
         .playing = true,
         .start = {.crossfade = 0.25}},
        {.name = "outgoing track's own fade-out",
         .settings = {.crossfade = 2.0},
         .outgoing = {.fade_out = 5.0},
         .playing = true,
         .start = {.crossfade = 5.0}},
        {.name = "default fade-out: crossfade and end",
         .settings = {.fade_out_on = true, .fade_out = 3.0},
         .playing = true,
         .start = {.crossfade = 3.0, .auto_fade_out = 3.0}},
        {.name = "own fade-out at the end",
         .started = {.fade_out = 6.0},
         .start = {.auto_fade_out = 6.0}},
        {.name = "loop: no automatic fade-out",
         .settings = {.fade_out_on = true},
         .started = {.fade_out = 6.0},
         .loop = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig([&](ControllerRig& r) {
            // Generic, because the keys hold different value types. The test is whether the
            // optional holds a value and not the value itself, so a crossfade of 0.0 is still
            // written.
            auto put = [&](const auto& key, const auto& value) {
                if (value) r.config.set(key, *value);
            };
            put(keys::music::default_fade_in_enabled, c.settings.fade_in_on);
            put(keys::music::default_fade_in, c.settings.fade_in);
            put(keys::music::default_fade_out_enabled, c.settings.fade_out_on);
            put(keys::music::default_fade_out, c.settings.fade_out);
            put(keys::music::crossfade_duration, c.settings.crossfade);
            TrackFields first;
            first.fade_out = c.outgoing.fade_out;
            // Row 0 is "One", the outgoing track, and row 1 is "Two", the one that starts.
            r.library.set_entry_fields(0, first);
            TrackFields second;
            second.fade_in = c.started.fade_in;
            second.fade_out = c.started.fade_out;
            r.library.set_entry_fields(1, second);
        });
        // Set before any start, so this also checks that a new voice takes over the deck's loop
        // state.
        if (c.loop) rig.deck->toggle_loop();
        std::shared_ptr<MusicVoice> outgoing;
        if (c.playing) {
            rig.select(0);
            rig.deck->play_selected();
            // Has to be taken before "Two" starts, because from then on the engine's main voice is
            // the new one. The shared pointer keeps the old voice readable after the change.
            outgoing = rig.main_voice();
        }
        rig.select(1);
        rig.deck->play_selected();
        // Looks at the last message, since the cases with an outgoing track have already spoken
        // the start of "One".
        EXPECT_EQ(rig.said.back(), "Playing: Two.");
        auto voice = rig.main_voice();
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->fade_in_total(), c.start.fade_in);
        EXPECT_EQ(voice->auto_fade_out(), c.start.auto_fade_out);
        EXPECT_EQ(voice->loop(), c.loop);
        if (outgoing) {
            EXPECT_EQ(outgoing->fade_out_total(), c.start.crossfade);
        }
        EXPECT_EQ(rig.music_panel.now_playing_label()->text(), "Now playing: Two");
    }
}

TEST(MusicDeck, CommandsThatNeedMusicSaySoWhenNothingPlays) {
    DeckRig rig;
    MusicDeck& deck = *rig.deck;
    deck.toggle_pause();
    deck.stop_music();
    deck.change_pitch(+1);
    deck.change_pitch(-1);
    deck.announce_time();
    deck.reverb_stop_music();
    deck.fade_stop_music();
    // Seven commands, seven identical sentences: the count has to follow the calls above. Pitch is
    // tried in both directions, so neither may report a limit or a step without music.
    EXPECT_EQ(rig.said, QStringList(7, "No music is playing."));
}

TEST(MusicDeck, PitchStepsStopAtTheLimitsAndWarnBelowTheFadeThreshold) {
    DeckRig rig;
    rig.select(0);
    rig.deck->play_selected();
    rig.said.clear();
    for (int i = 0; i < 5; ++i) rig.deck->change_pitch(-1);
    // The first four steps down speak the bare pitch; the fifth, at minus 5, adds the volume
    // warning, so the threshold lies beyond minus 4.
    EXPECT_EQ(rig.said, QStringList({"Pitch: minus 1 semitones.", "Pitch: minus 2 semitones.",
                                     "Pitch: minus 3 semitones.", "Pitch: minus 4 semitones.",
                                     "Pitch: minus 5 semitones. Volume is decreasing."}));
    EXPECT_EQ(rig.main_voice()->pitch(), -5.0);
    // The limit is lowered while the track plays, and the steps that follow must respect it
    // without a restart.
    rig.config.set(keys::music::max_pitch_up, 1.0);
    // From minus 5, six steps reach plus 1, the new limit. The seventh is refused, so the last
    // message names the limit and the one before it is the last step that took effect.
    for (int i = 0; i < 7; ++i) rig.deck->change_pitch(+1);
    EXPECT_EQ(rig.said.back(), "Pitch is already at its maximum limit: 1 semitones.");
    EXPECT_EQ(rig.said[rig.said.size() - 2], "Pitch: 1 semitones.");
}

TEST(MusicDeck, PitchIsSpokenByItsWholeSemitones) {
    // Neither plain truncation nor plain rounding fits this table: truncation would turn -2.96
    // into 2, and rounding would turn 1.5 into 2. Rounding to one decimal and then dropping the
    // fraction gives each row. The sign is spoken apart from the number, which is why -0.5 becomes
    // "minus 0".
    const std::pair<double, const char*> cases[] = {
        {0.0, "0 semitones"},         {0.04, "0 semitones"},       {12.0, "12 semitones"},
        {1.5, "1 semitones"},         {-0.5, "minus 0 semitones"}, {-3.0, "minus 3 semitones"},
        {-2.96, "minus 3 semitones"},
    };
    for (const auto& [pitch, text] : cases) EXPECT_EQ(format_pitch(pitch), text) << pitch;
}

TEST(MusicDeck, TransportKeysActAndSpeak) {
    DeckWindowRig rig;
    rig.select(0);
    rig.press(Qt::Key_Return);
    rig.press(Qt::Key_P);
    // Checked between the two presses of P, because the second one resumes and the final state
    // would not show that the voice had really paused.
    EXPECT_TRUE(rig.main_voice()->paused());
    rig.press(Qt::Key_P);
    rig.press(Qt::Key_L);
    EXPECT_TRUE(rig.main_voice()->loop());
    rig.press(Qt::Key_L);
    // Pressed twice on the same row: the second press must be refused with its own sentence and
    // must not add a duplicate, as the label's count of one track shows further down.
    rig.press(Qt::Key_Q);
    rig.press(Qt::Key_Q);
    rig.press(Qt::Key_S);
    EXPECT_EQ(rig.said, QStringList({"Playing: One.", "Paused.", "Resumed.", "Loop enabled.",
                                     "Loop disabled.", "One queued as next.",
                                     "One is already in the queue.", "Music stopped."}));
    // Stopping leaves the next queue alone: "One" is still waiting although the music has ended.
    EXPECT_EQ(rig.window->music_panel().queue_label()->text(), "Queue: 1 track \u2014 next: One");
    EXPECT_EQ(rig.window->music_panel().now_playing_label()->text(), "Now playing: None");
    EXPECT_FALSE(rig.engine->is_playing());
}

TEST(MusicDeck, CuePreviewAndItsRoutingCycle) {
    DeckWindowRig rig;
    rig.select(2);
    rig.press(Qt::Key_C);
    // There are three routing modes, so three steps come back to the one the preview started with.
    // This runs while the preview is on, so the cycle must not end it.
    for (int i = 0; i < 3; ++i) rig.send(Qt::Key_C, Qt::ShiftModifier);
    rig.press(Qt::Key_C);
    EXPECT_EQ(rig.said,
              QStringList({"Cue preview on: Three. Audio routing: Monitor only.",
                           "Audio routing: Master and Monitor.", "Audio routing: Master only.",
                           "Audio routing: Monitor only.", "Cue preview off."}));
    // The menu shows the stored mode only.
    rig.window->menus().action(CommandId::routing_master_only)->trigger();
    // The menu picks a mode directly, with no preview running, and speaks the same sentence as the
    // key cycle.
    EXPECT_EQ(rig.said.back(), "Audio routing: Master only.");
    EXPECT_TRUE(rig.window->menus().action(CommandId::routing_master_only)->isChecked());
    EXPECT_FALSE(rig.window->menus().action(CommandId::routing_monitor_only)->isChecked());
    rig.window->menus().action(CommandId::routing_master_only)->trigger();  // again: stays checked
    EXPECT_TRUE(rig.window->menus().action(CommandId::routing_master_only)->isChecked());
    // A second Config reads the file afresh, which proves that the choice reached the disk and not
    // just the rig's own object.
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::cue::routing), "master_only");
}

TEST(MusicDeck, TimeTellsElapsedAndRemainingAndWhenPaused) {
    DeckRig rig;
    rig.select(0);
    rig.deck->play_selected();
    // The length is not there as soon as playback starts, and the sentences below need it for both
    // the total and the time left.
    ASSERT_TRUE(
        eventually_processing([&] { return rig.engine->status().main_length.has_value(); }));
    // A block is 256 frames at 44100 Hz, so 345 blocks are 88320 frames or about 2.003 s.
    for (int i = 0; i < 345; ++i) rig.pump();  // two seconds of blocks
    rig.said.clear();
    rig.deck->announce_time();
    rig.deck->toggle_pause();
    rig.deck->announce_time();
    // Elapsed and remaining time are each cut to whole seconds: about 2.003 s reads 00:02 and the
    // 2.997 s left also reads 00:02, so the two need not add up to the spoken length.
    EXPECT_EQ(rig.said, QStringList({"00:02 of 00:05, 00:02 left.", "Paused.",
                                     "Paused at 00:02 of 00:05, 00:02 left."}));
}

TEST(MusicDeck, MarkersAreSetFromTheControlsAndKeptOnTheEntry) {
    DeckWindowRig rig;
    rig.select(0);
    rig.press(Qt::Key_Return);
    rig.press(Qt::Key_H);  // the track list: not a marker key
    // The marker keys act from the music controls, so the focus has to move before they are
    // pressed.
    rig.window->focus_workspace(Region::music_controls);
    for (int i = 0; i < 260; ++i) rig.pump();  // 1.5 s
    rig.said.clear();
    rig.press(Qt::Key_H);
    rig.press(Qt::Key_I);
    // No outro marker was set before; clearing is still confirmed with the same sentence.
    rig.send(Qt::Key_O, Qt::ShiftModifier);
    rig.send(Qt::Key_H, Qt::ShiftModifier);
    EXPECT_EQ(rig.said,
              QStringList({"Hot cue set at 00:01 for One.", "Intro marker set at 00:01 for One.",
                           "Outro marker cleared for One.", "Jumped to hot cue at 00:01."}));
    // Read from the library file by a separate MediaLibrary, so the markers must have been saved
    // and not just held in memory.
    const TrackEntry stored = MediaLibrary(rig.dir / "library.json").tracks()[0];
    ASSERT_TRUE(stored.hot_cue && stored.intro);
    // The stored position is exact, 66560 frames or about 1.509 s, while the spoken one is cut to
    // 00:01. Storing the spoken value would fail here.
    EXPECT_NEAR(*stored.hot_cue, 260 * 256 / 44100.0, 1e-6);
    // No block is pumped between the two key presses, so both markers must land on the very same
    // position.
    EXPECT_EQ(stored.intro, stored.hot_cue);

    // Removed from the list while it plays: not in the library any more.
    rig.library.remove(0);
    rig.said.clear();
    // The voice plays on, but there is no entry left to keep a marker on, so the key has to
    // explain that instead of changing another row.
    rig.press(Qt::Key_I);
    EXPECT_EQ(rig.said, QStringList({"The playing track is not in the library."}));
}

TEST(MusicDeck, ATrackThatEndsAdvancesThroughTheNextQueueThenThePlayQueue) {
    DeckRig rig;
    const auto& t = rig.library.tracks();
    // The next queue gets "One" and "Two", the play queue "Three". The expected order shows that
    // the next queue is emptied first and that the spoken count covers both queues together.
    rig.library.next_queue_add(t[0].path);
    rig.library.next_queue_add(t[1].path);
    rig.library.queue_add(t[2].path);
    // An end that nobody asked for: no stop flag, no error text, and the event belongs to the main
    // track. The name "Earlier" matches no library entry, and the advance does not depend on it.
    const EngineEvent natural_end{EngineEvent::Type::music_finished, "Earlier", false, std::nullopt,
                                  true};
    // Three ends start the three queued tracks; the fourth finds nothing left and reports the
    // finish. When the queue runs empty with a start, as for "Three", the count is left out of the
    // sentence.
    for (int i = 0; i < 4; ++i) rig.deck->handle_event(natural_end);
    EXPECT_EQ(rig.said, QStringList({"Now playing: One. 2 tracks in the queue.",
                                     "Now playing: Two. 1 track in the queue.",
                                     "Now playing: Three.", "Music finished."}));
    EXPECT_EQ(rig.music_panel.queue_label()->text(), "Queue: empty");
    // Tracks started automatically count as recently played, just like those started by hand.
    EXPECT_EQ(rig.library.recently_played().size(), 3u);
    EXPECT_TRUE(rig.log.tail().back().ends_with("Now playing (auto): Three"));
}

TEST(MusicDeck, EventsThatDoNotAdvance) {
    DeckRig rig;
    rig.fade_stop_with_one_queued();
    rig.said.clear();
    // The stop flag is set, so this is the end of the fade stop: it is announced now and must not
    // start the queued track.
    rig.deck->handle_event({EngineEvent::Type::music_finished, "Two", true, std::nullopt, true});
    rig.deck->handle_event(
        {EngineEvent::Type::music_finished, "Old", true, std::nullopt, false});  // replaced: silent
    // A preview that failed is no reason to touch the queue.
    rig.deck->handle_event(
        {EngineEvent::Type::music_finished, "Two", false, "The file is damaged.", false});
    rig.deck->handle_event(
        {EngineEvent::Type::cue_finished, "Cue", false, std::nullopt, false});  // no cue active
    EXPECT_EQ(rig.said,
              QStringList({"Music stopped.", "Could not play: Two. The file is damaged."}));
    // "One" is still queued after all four events, so none of them advanced.
    EXPECT_EQ(rig.library.queue().size(), 1u);
}

TEST(MusicDeck, AMainTrackThatFailsGoesOnWithTheQueueAndSaysWhyOnce) {
    DeckRig rig;
    rig.library.queue_add(rig.library.tracks()[0].path);
    rig.deck->handle_event(
        {EngineEvent::Type::music_finished, "Two", false, "The file is damaged.", true});
    // The failure and the next start form one message, so that the reason is not cut off by a
    // second announcement.
    EXPECT_EQ(rig.said,
              QStringList({"Could not play: Two. The file is damaged. Now playing: One."}));
    // With nothing queued the failure alone is said.
    rig.said.clear();
    // An empty name is spoken as the word "track", so the sentence stays complete.
    rig.deck->handle_event({EngineEvent::Type::music_finished, "", false, "Bad.", true});
    EXPECT_EQ(rig.said, QStringList({"Could not play: track. Bad."}));
}

TEST(MusicDeck, AnAutomaticStartEndsAPendingFadeStop) {
    // A track that reaches its end just as its fade stop is asked for still advances the queue;
    // the fade belonged to that track, so stopping the next one is said once.
    DeckRig rig;
    rig.fade_stop_with_one_queued();
    // The stop flag is false although a fade stop is pending, so the event counts as a natural end
    // and "One" starts.
    rig.deck->handle_event({EngineEvent::Type::music_finished, "Two", false, std::nullopt, true});
    EXPECT_FALSE(rig.deck->fade_stop_pending());
    rig.said.clear();
    rig.deck->stop_music();
    // The stop command and the end event it leads to must give one sentence between them. A fade
    // stop still pending from "Two" would make the deck treat this end as the end of a fade.
    rig.deck->handle_event({EngineEvent::Type::music_finished, "One", true, std::nullopt, true});
    EXPECT_EQ(rig.said, QStringList({"Music stopped."}));
}

TEST(MusicDeck, BadQueuedFilesArePassedOverUntilOneStartsAndStayOutOfTheQueue) {
    DeckRig rig;
    // A copy of the list, taken while it holds just the three good tracks; adding files below does
    // not change it.
    const auto good = rig.library.tracks();
    const std::string missing = (rig.dir / "Gone.wav").string();
    // The file has to exist while it is added to the library, and is deleted once it is queued.
    write_tone(missing);
    rig.library.add(missing);
    // Present on the disk but not readable as audio, so it passes the check for a missing file and
    // fails later than "Gone" does.
    const std::string junk = write_junk(rig.dir / "Junk.wav").string();
    rig.library.add(junk);
    // The order matters: a good start, the two kinds of bad file in a row, then a good track to
    // end on.
    for (const std::string& path : {good[0].path, missing, junk, good[1].path})
        rig.library.queue_add(path);
    std::filesystem::remove(missing);

    const EngineEvent natural_end{EngineEvent::Type::music_finished, "Earlier", false, std::nullopt,
                                  true};
    rig.deck->handle_event(natural_end);
    // Fixes the starting point: "One" plays and the other three wait. The later sentences count
    // down from here.
    ASSERT_EQ(rig.said, QStringList({"Now playing: One. 3 tracks in the queue."}));
    rig.said.clear();
    // The missing file is known at once; the unreadable one only once its reader tried it.
    rig.deck->handle_event(natural_end);
    // One event passes over "Gone" and starts "Junk", which is announced as playing because its
    // failure is not known yet. That leaves "Two" as the one track in the queue.
    EXPECT_EQ(rig.said, QStringList({"Could not play: Gone. The audio file was not found. Now "
                                     "playing: Junk. 1 track in the queue."}));
    // The reader's failure arrives at a time the test cannot fix, so it pumps blocks and polls
    // until the second message is there. The bound of 200 rounds turns a missing message into a
    // failed assertion instead of an endless loop.
    for (int i = 0; i < 200 && rig.said.size() < 2; ++i) {
        rig.pump();
        rig.deck->poll();
    }
    ASSERT_EQ(rig.said.size(), 2);
    // The beginning and the end of the message are compared, and the reader's own reason in
    // between is left open.
    EXPECT_TRUE(rig.said[1].startsWith("Could not play: Junk. ")) << rig.said[1].toStdString();
    EXPECT_TRUE(rig.said[1].endsWith(". Now playing: Two.")) << rig.said[1].toStdString();
    EXPECT_TRUE(rig.engine->is_playing());
    EXPECT_TRUE(rig.library.queue().empty());  // the bad files stay out of it
}

TEST(MusicDeck, AfterThreeFailuresInARowTheQueueStopsAndSaysSo) {
    DeckRig rig;
    // One file more than the limit of three, so that the queue still holds something when the deck
    // gives up.
    for (const char* name : {"G1", "G2", "G3", "G4"}) {
        const std::string gone = write_tone(rig.dir / (std::string(name) + ".wav")).string();
        rig.library.add(gone);
        rig.library.queue_add(gone);
        std::filesystem::remove(gone);
    }
    rig.deck->handle_event(
        {EngineEvent::Type::music_finished, "Earlier", false, std::nullopt, true});
    // All three failures are handled within one event and reported in a single message, not one by
    // one.
    ASSERT_EQ(rig.said.size(), 1);
    EXPECT_TRUE(rig.said.front().startsWith("Could not play: G1. The audio file was not found."));
    EXPECT_TRUE(rig.said.front().endsWith("3 tracks in a row could not play. The queue stopped."))
        << rig.said.front().toStdString();
    // G1 to G3 were taken out as they failed; G4 was never tried, which leaves one.
    EXPECT_EQ(rig.library.queue().size(), 1u);  // G4 waits for the presenter
    EXPECT_FALSE(rig.engine->is_playing());
}

TEST(MusicDeck, EmergencyStopClearsTheDeckAndNothingAdvancesAfterIt) {
    DeckRig rig;
    rig.library.queue_add(rig.library.tracks()[2].path);
    // Brings the label in line with the queue, which was filled directly in the library. The
    // "Queue: empty" checked below is then a change the stop has made.
    rig.tracks->refresh_queue_status();
    // Loop, pitch and cue preview are all moved away from their resting state, so each of the
    // resets checked below is a real change.
    rig.deck->toggle_loop();
    rig.select(0);
    rig.deck->play_selected();
    rig.deck->change_pitch(+1);
    rig.deck->toggle_cue();
    rig.said.clear();
    rig.deck->emergency_stop();
    EXPECT_EQ(rig.said, QStringList({"Emergency stop. All audio stopped."}));
    EXPECT_FALSE(rig.deck->loop_enabled());
    EXPECT_FALSE(rig.deck->cue_active());
    EXPECT_EQ(rig.deck->pitch(), 0.0);
    EXPECT_EQ(rig.music_panel.queue_label()->text(), "Queue: empty");
    EXPECT_EQ(rig.library.queue().size(), 1u);  // the queue itself is kept
    // Gives the end events of the stopped voices time to arrive. "Three" is still queued, so a
    // wrong advance would show up as a second message.
    for (int i = 0; i < 20; ++i) {
        rig.pump();
        rig.deck->poll();
    }
    EXPECT_EQ(rig.said.size(), 1);
}

TEST(MusicDeck, UnderrunWarningComesAtTwentyAndThenEveryThirtySeconds) {
    DeckRig rig;
    double now = 1000.0;
    // The deck reads the time through this function, so the test can jump over the thirty-second
    // intervals without waiting.
    rig.deck->set_clock([&] { return now; });
    // Nineteen underruns stay one below the threshold and must keep silent; the single one after
    // the check is the twentieth.
    for (int i = 0; i < 19; ++i) rig.pump(STATUS_OUTPUT_UNDERFLOW);
    rig.deck->check_underruns();
    EXPECT_TRUE(rig.said.isEmpty());
    rig.pump(STATUS_OUTPUT_UNDERFLOW);
    const QString warning =
        "Audio buffer underruns detected. Increase the audio buffer size in Audio Settings.";
    // The interval runs from the last warning: the first comes at 1000.0, so 1029.9 is too early
    // and 1030.0 is due, and the next follows at 1060.0. No further underruns are pumped in the
    // loop, so the warning repeats on the total already counted.
    struct Step {
        double at;
        int warnings;
    } steps[] = {{1000.0, 1}, {1000.1, 1}, {1029.9, 1}, {1030.0, 2}, {1045.0, 2}, {1060.0, 3}};
    for (const Step& step : steps) {
        now = step.at;
        rig.deck->check_underruns();
        EXPECT_EQ(rig.said.count(warning), step.warnings) << step.at;
    }
    EXPECT_TRUE(rig.log.tail().back().ends_with("Audio buffer underruns detected: 20"));
}

TEST(MusicDeck, PerformanceModeClosesTheSearchAndIsSpoken) {
    DeckWindowRig rig;
    // Opens the search, so that performance mode has something to close.
    rig.send(Qt::Key_F, Qt::ControlModifier);
    rig.said.clear();
    QAction* item = rig.window->menus().action(CommandId::performance_mode);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence("F8"));
    item->trigger();  // what F8 does
    // The order is part of the check: the search is reported closed before the mode is announced.
    EXPECT_EQ(rig.said, QStringList({"Search closed.", "Performance mode on."}));
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::ui::performance_mode), true);
    item->trigger();
    EXPECT_EQ(rig.said.back(), "Performance mode off.");
    // Leaving performance mode does not bring back the search that it closed.
    EXPECT_FALSE(rig.window->music_panel().search_box()->isVisible());

    // Turned on in the settings: applying it moves the check mark, which announces it.
    rig.said.clear();
    rig.config.set(keys::ui::performance_mode, true);
    // Writing the setting is not enough by itself; apply() reads it and brings the menu item into
    // line.
    rig.window->performance().apply();
    EXPECT_EQ(rig.said, QStringList({"Performance mode on."}));
}

// The deck with cue points for every track: in at 0.5 s, segue at 3 s, out at 4 s of five.
struct SegueRig : DeckRig {
    // The crossfade is written in the base class's prepare step. The callbacks are set in the
    // body, where known, now and the two lists are already initialised. They capture this, so a
    // rig must not be copied or moved.
    explicit SegueRig(double crossfade = 2.0)
        : DeckRig([crossfade](ControllerRig& r) {
              r.config.set(keys::music::crossfade_duration, crossfade);
          }) {
        deck->set_analysis(
            [this](const std::string& path) -> std::optional<CuePoints> {
                // Returns before the path is recorded, so asked_cues lists just the lookups that
                // were answered with points.
                if (!known) return std::nullopt;
                asked_cues.push_back(path);
                return CuePoints{0.5, 3.0, 4.0};
            },
            [this](const std::string& path) { analyse.push_back(path); });
        deck->set_clock([this] { return now; });
    }
    // "Two" plays with "One" and "Three" in the play queue.
    void play_two_with_two_queued() {
        // Order matters: "One" is the track a segue must start, and "Three" is the one left behind
        // in the count.
        library.queue_add(library.tracks()[0].path);
        library.queue_add(library.tracks()[2].path);
        select(1);
        deck->play_selected();
        said.clear();
    }
    EngineEvent segue_event() const {
        EngineEvent e;
        e.type = EngineEvent::Type::segue_reached;
        e.is_main = true;
        // Carries the serial of the main track playing at the time of the call. An event built
        // before another start is therefore out of date when it is handled.
        e.serial = engine->status().main_serial;
        return e;
    }
    // False plays the part of tracks whose analysis is not ready yet.
    bool known = true;
    double now = 0.0;
    std::vector<std::string> asked_cues;
    std::vector<std::string> analyse;
};

TEST(MusicDeck, AtTheSegueTheNextTrackStartsOverTheEndingWithTheCrossfade) {
    // At a segue, a crossfade of 0.0 really means no fade, unlike a start by hand, which falls
    // back to a quarter second.
    for (const double crossfade : {2.0, 0.0}) {
        SCOPED_TRACE(crossfade);
        SegueRig rig(crossfade);
        rig.play_two_with_two_queued();
        const EngineStatus two = rig.engine->status();
        // The points from the lookup must have reached the engine, which watches for the segue and
        // ends the track at the cue-out.
        EXPECT_EQ(two.main_segue, 3.0);
        EXPECT_EQ(two.main_end, 4.0);
        // The tracks that come next are analysed before the background queue.
        EXPECT_EQ(rig.analyse, (std::vector<std::string>{rig.library.tracks()[0].path,
                                                         rig.library.tracks()[2].path}));
        // Kept before the segue, since the engine's main voice is "One" afterwards.
        const auto outgoing = rig.main_voice();
        rig.deck->handle_event(rig.segue_event());
        EXPECT_EQ(rig.said, QStringList({"Now playing: One. 1 track in the queue."}));
        EXPECT_EQ(rig.deck->playing_entry()->name, "One");
        // Marked as stopped while still sounding, so that its later end does not count as a
        // natural end and advance the queue a second time.
        EXPECT_TRUE(outgoing->user_stopped());
        EXPECT_FALSE(outgoing->finished());
        // Under the crossfade setting's fade, or playing on to its cue-out without one.
        EXPECT_EQ(outgoing->fade_out_total(), crossfade);
        EXPECT_TRUE(rig.log.tail().back().ends_with("Now playing (auto): One"));
    }
}

TEST(MusicDeck, NoSegueForAnotherTrackALoopAStopAfterOrAnEmptyQueue) {
    struct Case {
        const char* name;
        // Changes one condition after the segue event has been built, just before the deck handles
        // it.
        std::function<void(SegueRig&)> before;
    };
    const Case cases[] = {
        {"a segue of the track before",
         [](SegueRig& r) { r.deck->play_path(r.library.tracks()[1].path); }},
        {"loop on", [](SegueRig& r) { r.deck->toggle_loop(); }},
        {"stop after this track", [](SegueRig& r) { r.deck->toggle_stop_after(); }},
        {"paused", [](SegueRig& r) { r.deck->toggle_pause(); }},
        {"nothing queued", [](SegueRig& r) { r.library.queue_take_all(QueueKind::play); }},
        {"segues switched off", [](SegueRig& r) { r.config.set(keys::segues::enabled, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegueRig rig;
        rig.play_two_with_two_queued();
        // Must be built before the change: the first case starts "Two" again, and the event's
        // serial then belongs to the earlier start although the track is the same.
        const EngineEvent segue = rig.segue_event();
        c.before(rig);
        rig.said.clear();
        // Counted after the change, because one case empties the queue itself.
        const std::size_t queued = rig.library.queue().size();
        rig.deck->handle_event(segue);
        EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join(u'|').toStdString();
        EXPECT_EQ(rig.library.queue().size(), queued);
    }
}

TEST(MusicDeck, TimeCountsToTheSegueAndATrackAnalysedLateTakesItsPoints) {
    SegueRig rig;
    rig.known = false;
    rig.play_two_with_two_queued();
    EXPECT_EQ(rig.engine->status().main_segue, std::nullopt);
    // Asked for at its start, the track's analysis comes in while it plays.
    EXPECT_EQ(rig.analyse.front(), rig.library.tracks()[1].path);
    // An empty event list still lets the deck look for late cue points. This lookup finds none and
    // starts the waiting interval.
    rig.deck->take_events({});
    rig.known = true;
    rig.deck->take_events({});
    EXPECT_EQ(rig.engine->status().main_segue, std::nullopt) << "looked again at once";
    // The clock has not moved since the failed lookup, so the points known by now are not fetched
    // until a full interval has passed.
    rig.now += MusicDeck::LATE_CUES_INTERVAL;
    rig.deck->take_events({});
    EXPECT_EQ(rig.engine->status().main_segue, 3.0);
    EXPECT_EQ(rig.engine->status().main_end, 4.0);
    rig.now += MusicDeck::LATE_CUES_INTERVAL;
    // Cleared after the successful lookup, so that any path recorded from here on would be a
    // needless repeat.
    rig.asked_cues.clear();
    rig.deck->take_events({});
    EXPECT_TRUE(rig.asked_cues.empty()) << "found once, not looked for again";

    ASSERT_TRUE(
        eventually_processing([&] { return rig.engine->status().main_length.has_value(); }));
    // 173 blocks of 256 frames are about 1.004 s. The segue at 3 s is then 1.996 s away and reads
    // 00:01; the cue-out at 4 s is 2.996 s away and reads 00:02.
    for (int i = 0; i < 173; ++i) rig.pump();  // just over a second of blocks
    rig.deck->announce_time();
    EXPECT_EQ(rig.said.back(), "00:01 of 00:05, segue in 00:01.");
    // Nothing to segue into: the time left runs to the cue-out at 4 s, where the track ends.
    rig.library.queue_take_all(QueueKind::play);
    rig.deck->announce_time();
    EXPECT_EQ(rig.said.back(), "00:01 of 00:05, 00:02 left.");
}

TEST(MusicDeck, MusicVolumeStepsStoreTheVolume) {
    DeckRig rig([](ControllerRig& r) { r.config.set(keys::music::volume, 100); });
    // Already at 100, so the step up changes nothing but still speaks the volume; the step down
    // then goes to 99, which is what the file must hold.
    rig.deck->change_volume(+1);
    rig.deck->change_volume(-1);
    EXPECT_EQ(rig.said, QStringList({"Music volume: 100 percent.", "Music volume: 99 percent."}));
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::music::volume), 99);
}

}  // namespace
}  // namespace quorvel::test
