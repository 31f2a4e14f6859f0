// The Song Actions menu through the real window: its items for each state, the cue points
// submenu, every command's sentence, and cue on main.
#include <QAction>
#include <QListWidget>
#include <QMenu>

#include "audio/engine/music_voice.h"
#include "audio/engine_test_access.h"
#include "core/loudness_cache.h"
#include "ui/controllers/loudness_levels.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/song_actions.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/music_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// An item's text as the menu shows it: "&&" is a literal "&".
QString shown(const QAction* a) {
    // The menu text "Monitor && Queue as Next" comes out as "Monitor & Queue as Next". The tests
    // write the single form, both in expected lists and when they pick an item.
    return a->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The menu's texts, a submenu as "[title: items]", separators as "-"; disabled items marked.
QStringList describe(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            out << "-";
        } else if (a->menu()) {
            // The submenu goes through this same function, so nesting of any depth ends up in one
            // string. A submenu's own enabled state is not shown, only that of the items inside
            // it.
            out << "[" + shown(a) + ": " + describe(*a->menu()).join(", ") + "]";
        } else {
            out << (a->isEnabled() ? shown(a) : shown(a) + " (disabled)");
        }
    }
    return out;
}

// Finds an item by its text anywhere in the menu.
QAction* find_item(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions()) {
        // A submenu's title never matches, since choosing it would run no command. The search goes
        // depth first and returns the first hit, so a text that several cues share, such as "Play
        // Cue on Main", finds the one in the first cue's submenu. Disabled items are found as
        // well.
        if (shown(a) == text && !a->menu()) return a;
        if (a->menu()) {
            if (QAction* inner = find_item(*a->menu(), text)) return inner;
        }
    }
    return nullptr;
}

// A window with two tracks, One in row 0 and Two in row 1, and the music list focused, so that the
// keys the tests press go to that list.
struct ActionsRig : WindowRig {
    ActionsRig() : WindowRig([](WindowRig& r) { r.add_tracks({"One", "Two"}); }) {
        window->focus_workspace(Region::music_list);
        // Drops whatever was announced up to here, because the tests compare the whole list of
        // sentences.
        said.clear();
    }
    // Opens the menu with the Application key and picks the item with `text` (or none).
    QStringList open_and_choose(const QString& text = {}) {
        QStringList seen;
        // The callback refers to seen and text, which live only as long as this call, so every
        // opening installs its own. The menu has to run to its end inside press(), since seen is
        // returned right after it. If no menu opens, seen stays empty.
        popup_choice = [&](QMenu& menu) -> QAction* {
            seen = describe(menu);
            accessible_name = menu.accessibleName();
            // A text that is not in the menu also gives null, so nothing is chosen; a test then
            // notices by the missing sentence.
            return text.isEmpty() ? nullptr : find_item(menu, text);
        };
        press(Qt::Key_Menu);
        return seen;
    }
    void select(int row) { window->music_panel().track_list()->setCurrentRow(row); }
    QString accessible_name;
};

TEST(SongActions, TheMenuFollowsTheStateOfTheSelectedTrack) {
    struct Case {
        const char* name;
        bool playing, queued, monitor, loop;
        QStringList items;
    };
    // No cue is stored in either case, so all four slots are plain "Set Cue" items instead of
    // submenus.
    const QString cues =
        "[Cue Points: Set Cue 1 Here, Set Cue 2 Here, Set Cue 3 Here, Set Cue 4 Here]";
    const QStringList tail = {"-", "Delete from List", "Song Information...", "-",
                              "Emergency Stop \u2014 Stop All Audio"};
    const Case cases[] = {
        {"nothing going on", false, false, false, false,
         QStringList{"Play on Main Output", "Play on Monitor / Headphones", "-",
                     "Add to Next Queue", "Monitor & Queue as Next", "Open Next Queue...",
                     "Open Play Queue...", "-", cues, "-", "Loop: OFF (press L to enable)"} +
             tail},
        {"playing, queued, monitor, loop", true, true, true, true,
         QStringList{"Playing on Main Output (disabled)", "Play on Monitor / Headphones",
                     "Stop Monitor", "-", "Remove from Next Queue", "Monitor & Queue as Next",
                     "Open Next Queue...", "Open Play Queue...", "-", cues, "-",
                     "Loop: ON (press L to disable)"} +
             tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the loop, the queue and the playing track of one case out
        // of the next.
        ActionsRig rig;
        const auto& one = rig.library.tracks()[0];
        if (c.loop) rig.press(Qt::Key_L);
        if (c.playing) {
            // One itself goes to the main output, which is why its first item then reads "Playing
            // on Main Output" and is disabled.
            rig.select(0);
            rig.press(Qt::Key_Return);
        }
        if (c.queued) rig.library.next_queue_add(one.path);
        if (c.monitor) {
            // The monitor plays Two, not the track the menu is for. That is why the second case
            // expects both "Play on Monitor / Headphones" for One and "Stop Monitor". An empty
            // optional means the monitor started.
            ASSERT_EQ(rig.engine->start_monitor(rig.library.tracks()[1].path), std::nullopt);
        }
        rig.select(0);
        EXPECT_EQ(rig.open_and_choose(), c.items);
        EXPECT_EQ(rig.accessible_name, "Song Actions for One");
    }
}

TEST(SongActions, CuePointsAreListedByNumberWithTheirTimes) {
    ActionsRig rig;
    TrackFields fields;
    // The keys are out of order on purpose of the check: the menu must list slots 1 to 4 by
    // number. 70.0 s shows as 01:10 and 42.0 s as 00:42, while cue 7 lies beyond the four slots
    // and does not appear.
    fields.hot_cues = Json({{"3", 70.0}, {"1", 42.0}, {"7", 5.0}});
    rig.library.set_entry_fields(0, fields);
    rig.select(0);
    const QStringList items = rig.open_and_choose();
    EXPECT_TRUE(
        items.contains("[Cue Points: [Cue 1 \u2014 00:42: Preview on Monitor, Play Cue on Main, "
                       "Clear Cue 1], Set Cue 2 "
                       "Here, [Cue 3 \u2014 01:10: Preview on Monitor, Play Cue on Main, Clear Cue "
                       "3], Set Cue 4 Here]"))
        << items.join(" | ").toStdString();
}

TEST(SongActions, ApplicationKeyWithoutASelectionOpensNothing) {
    WindowRig rig;
    bool opened = false;
    // Records that a menu was offered at all; returning null picks nothing from it.
    rig.popup_choice = [&](QMenu&) -> QAction* {
        opened = true;
        return nullptr;
    };
    rig.press(Qt::Key_Menu);  // in the Sound Effects region too
    EXPECT_FALSE(opened);
    EXPECT_EQ(rig.said, QStringList({"No track selected.", "No track selected."}));
}

TEST(SongActions, ItemsSayWhatTheyDid) {
    ActionsRig rig;
    rig.select(1);
    // The steps build on each other and must keep this order: "Remove from Next Queue", "Stop
    // Monitor" and "Clear Cue 2" are in the menu only after the step before them. Cue 2 is set
    // while nothing plays on main, and is announced at 00:00.
    struct Step {
        const char* item;
        QString said;
    } steps[] = {
        {"Add to Next Queue", "Two added to Next Queue."},
        {"Remove from Next Queue", "Two removed from Next Queue."},
        {"Play on Monitor / Headphones", "Playing Two on Monitor / Headphones."},
        {"Stop Monitor", "Monitor playback stopped."},
        {"Monitor & Queue as Next", "Two playing on Monitor and added to Next Queue."},
        {"Monitor & Queue as Next", "Two playing on Monitor and added to Next Queue."},
        {"Set Cue 2 Here", "Cue 2 set at 00:00 for Two."},
        {"Clear Cue 2", "Cue 2 cleared for Two."},
        {"Loop: OFF (press L to enable)", "Loop enabled."},
        {"Play on Main Output", "Playing: Two."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.item);
        rig.said.clear();
        rig.open_and_choose(step.item);
        EXPECT_EQ(rig.said, QStringList({step.said}));
    }
    EXPECT_EQ(rig.library.next_queue().size(), 1u);  // queued once, though asked twice
    EXPECT_TRUE(rig.engine->is_playing());
    // Loop was switched on before anything played on main, so this shows that a track started
    // later takes over the setting.
    EXPECT_TRUE(internals(*rig.engine)._main_voice()->loop());
}

TEST(SongActions, CueOnMainStartsAtTheCueAndEndsTheOldTrackAtOnce) {
    ActionsRig rig;
    TrackFields fields;
    fields.hot_cues = Json({{"1", 2.0}});
    rig.library.set_entry_fields(1, fields);
    rig.select(0);
    rig.press(Qt::Key_Return);
    // Keeps hold of One's voice, so it can still be asked whether it finished after Two has
    // replaced it on main.
    auto old_voice = internals(*rig.engine)._main_voice();
    // One is already fading out when the cue starts, so the cue has to cut a running fade short.
    rig.window->commands().run(CommandId::fade_stop_music);
    rig.select(1);
    rig.said.clear();
    // Two has a single stored cue, so the search by text can only land on cue 1.
    rig.open_and_choose("Play Cue on Main");
    EXPECT_EQ(rig.said, QStringList({"Playing cue 1 at 00:02 on Main: Two."}));
    EXPECT_TRUE(old_voice->finished());  // no crossfade
    auto voice = std::dynamic_pointer_cast<MusicVoice>(internals(*rig.engine)._main_voice());
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->auto_fade_out(), 0.0);
    // The position may still read 0 until audio is rendered. A track wrongly started at its
    // beginning would first show a small position above 0, which the next check against 2.0
    // rejects.
    ASSERT_TRUE(eventually_processing([&] { return voice->position_seconds() > 0.0; }));
    EXPECT_GE(voice->position_seconds(), 2.0);
    // The end of the faded track is not reported as "Music stopped.".
    for (int i = 0; i < 10; ++i) {
        // Ten rounds of rendering and polling give the deck the chance to notice the ended voice;
        // the count of one below means that only the cue's sentence was spoken.
        rig.pump();
        rig.window->deck().poll();
    }
    EXPECT_EQ(rig.said.size(), 1);

    // With restart_on_cue the track starts from the beginning, like Enter.
    rig.config.set(keys::cue_points::restart_on_cue, true);
    rig.said.clear();
    rig.open_and_choose("Play Cue on Main");
    EXPECT_EQ(rig.said, QStringList({"Playing: Two."}));
}

TEST(SongActions, MissingCuePointsAndATrackThatLeftTheLibrary) {
    ActionsRig rig;
    // A copy, not a reference, because the entry is removed from the library below and is still
    // passed to set_cue afterwards.
    const TrackEntry two = rig.library.tracks()[1];
    // Called directly, as the menu offers preview and play only for cues that are stored.
    rig.window->song_actions().preview_cue(two, "3");
    rig.window->song_actions().play_cue_on_main(two, "3");
    rig.library.remove(1);
    rig.window->song_actions().set_cue(two, "1");  // not in the library: nothing at all
    EXPECT_EQ(rig.said, QStringList({"No cue point 3 for Two.", "No cue point 3 for Two."}));
}

// A: the three seconds around each cue point of the selected track, on the monitor only.
TEST(CueAudition, EachPressPlaysTheNextPointInTheHeadphonesAndSaysWhereItIs) {
    WindowRig rig([](WindowRig& r) {
        r.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        const auto paths = r.add_tracks({"One", "Two"});
        LoudnessCache cache(r.dir / "loudness.json");
        // The analysis is stored with the file's current stamp and saved to disk, so One counts as
        // measured from the start. Two gets no entry, which the last part of the test needs.
        cache.store(paths[0], *file_stamp(paths[0]),
                    FileAnalysis{{-20.0, 0.0, -20.0}, CuePoints{0.5, 3.0, 4.0}});
        ASSERT_TRUE(cache.save());
    });
    ASSERT_TRUE(rig.engine->monitor_stream_active());
    rig.window->focus_workspace(Region::music_list);
    rig.window->music_panel().track_list()->setCurrentRow(0);
    // Seconds of sound each preview lasts: three, from 1.5 s before its point (or the top of
    // the file), within the five-second file.
    const double heard[] = {3.0, 3.0, 2.5};
    const char* said[] = {"Cue-in at 00:00.50.", "Segue at 00:03.00.", "Cue-out at 00:04.00."};
    // The fourth press wraps around to the cue-in again (3 % 3 is 0).
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE(press);
        rig.said.clear();
        rig.press(Qt::Key_A);
        EXPECT_EQ(rig.said, QStringList({said[press % 3]}));
        EXPECT_FALSE(rig.engine->is_playing()) << "nothing on the main output";
        ASSERT_EQ(rig.engine->monitor_voice_count(), 1u);
        int blocks = 0;
        // The limit of 1000 blocks is about 5.8 s of sound, longer than the whole file, so a
        // preview that never ends fails the length check instead of hanging the test.
        while (rig.engine->monitor_voice_count() > 0 && blocks < 1000) {
            rig.pump();
            ++blocks;
        }
        // One pump counts as 256 frames at 44100 per second: 3.0 s is about 517 blocks, and the
        // tolerance of 0.05 s allows some 8 blocks either way.
        EXPECT_NEAR(blocks * 256.0 / 44100.0, heard[press % 3], 0.05);
    }

    // Not measured yet: said, and asked for.
    rig.window->music_panel().track_list()->setCurrentRow(1);
    rig.said.clear();
    rig.press(Qt::Key_A);
    EXPECT_EQ(rig.said, QStringList({"The cue points of Two are not measured yet."}));
    // The key press alone has to set off the measuring, since nothing else here asks for it.
    ASSERT_TRUE(eventually_processing(
        [&] { return rig.window->levels().cues(rig.library.tracks()[1].path).has_value(); }));
    // The arrival of the cue points does not start the preview by itself.
    EXPECT_EQ(rig.engine->monitor_voice_count(), 0u);
}

TEST(CueAudition, WithoutHeadphonesNothingSounds) {
    WindowRig rig([](WindowRig& r) {
        const auto paths = r.add_tracks({"One"});
        LoudnessCache cache(r.dir / "loudness.json");
        // The cue points are known here, so the refusal below comes from the monitor device not
        // being chosen and not from a track still unmeasured.
        cache.store(paths[0], *file_stamp(paths[0]),
                    FileAnalysis{{-20.0, 0.0, -20.0}, CuePoints{0.5, 3.0, 4.0}});
        ASSERT_TRUE(cache.save());
    });
    rig.window->focus_workspace(Region::music_list);
    rig.window->music_panel().track_list()->setCurrentRow(0);
    rig.said.clear();
    rig.press(Qt::Key_A);
    EXPECT_EQ(rig.said, QStringList({"Cue points are heard in the headphones only. Choose a "
                                     "monitor device in Settings, Audio."}));
    EXPECT_EQ(rig.engine->monitor_voice_count(), 0u);
}

}  // namespace
}  // namespace quorvel::test
