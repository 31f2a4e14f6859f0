// The track list without a window: rows, sort orders, selection, adding and removing music, and
// the queue status. Through the real window: the search box, its keys and its Enter.
#include <QLineEdit>

#include "controller_fixture.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/music_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// The rows the search lets show.
QStringList rows(const MusicPanel& panel) {
    // Hidden rows are skipped but the others keep their number from the full list, so a search for
    // Alpha gives "2. Alpha" and not "1. Alpha".
    QStringList out;
    const TrackRows& rows = panel.track_list()->rows();
    for (int r = 0; r < rows.count(); ++r) {
        if (rows.is_shown(r)) out << rows.text(r);
    }
    return out;
}

// The names are neither in alphabetical order nor in its reverse, so the default, by-name and
// by-date orders all differ. Taking the base ServiceRig lets both rigs below use this as their
// setup.
void three_tracks(ServiceRig& r) {
    r.add_tracks({"beta", "Alpha", "gamma"});
}

struct ListRig : ControllerRig {
    ListRig() : ControllerRig(three_tracks) {}
    MusicList* list() { return music_panel.track_list(); }
};

// The list has the focus when a test starts, and anything announced on the way there is dropped,
// so said holds only what the test itself causes.
struct ListWindowRig : WindowRig {
    ListWindowRig() : WindowRig(three_tracks) {
        window->focus_workspace(Region::music_list);
        said.clear();
    }
};

// The number is for the eye only: the display text carries it, while the accessible text leaves it
// out.
TEST(TrackList, RowsShowNumbersAndTheReaderHearsTheBareName) {
    ListRig rig;
    EXPECT_EQ(rows(rig.music_panel), QStringList({"1. beta", "2. Alpha", "3. gamma"}));
    const QModelIndex row = rig.list()->model()->index(1, 0);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), "2. Alpha");
    EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), "Alpha");
}

// The steps build on each other, each cycle_sort going on from the order before it, and the third
// returns to the default. The selection follows the track and not the row: gamma sits at row 2,
// then row 0, then row 2 again. By date added is the library order reversed.
TEST(TrackList, SortCyclesThroughTheOrdersKeepingTheSelection) {
    ListRig rig;
    rig.select(2);  // gamma
    struct Step {
        QStringList order;
        QString sentence;
    } steps[] = {
        {{"1. Alpha", "2. beta", "3. gamma"}, "Sort order: by name."},
        {{"1. gamma", "2. Alpha", "3. beta"}, "Sort order: by date added."},
        {{"1. beta", "2. Alpha", "3. gamma"}, "Sort order: default."},
    };
    for (const Step& step : steps) {
        rig.said.clear();
        rig.tracks->cycle_sort();
        EXPECT_EQ(rows(rig.music_panel), step.order);
        EXPECT_EQ(rig.said, QStringList({step.sentence}));
        EXPECT_EQ(rig.tracks->selected_entry()->name, "gamma");
    }
}

TEST(TrackList, SearchFiltersByTheRowTextAndEscapeClosesIt) {
    ListWindowRig rig;
    rig.send(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(rig.said, QStringList({"Search active. Type to filter the track list."}));
    QLineEdit* box = rig.window->music_panel().search_box();
    ASSERT_TRUE(box->hasFocus());
    // Capitals find "Alpha", so case does not matter. The padded " 3 " below shows that blanks
    // around the search text do not count either.
    QTest::keyClicks(box, "ALP");
    EXPECT_EQ(rows(rig.window->music_panel()), QStringList({"2. Alpha"}));
    box->setText(" 3 ");  // the number is part of the row's text
    EXPECT_EQ(rows(rig.window->music_panel()), QStringList({"3. gamma"}));

    rig.said.clear();
    // One Escape has to undo the whole search: hide the box, empty it, bring back all three rows
    // and return the focus to the list. A text left behind would keep filtering with no box in
    // sight.
    rig.press(Qt::Key_Escape);
    EXPECT_EQ(rig.said, QStringList({"Search closed."}));
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(rows(rig.window->music_panel()).size(), 3);
    EXPECT_TRUE(rig.window->music_panel().track_list()->hasFocus());
}

TEST(TrackList, EnterInTheSearchPlaysTheFirstMatchExactlyOnce) {
    ListWindowRig rig;
    rig.send(Qt::Key_F, Qt::ControlModifier);
    QLineEdit* box = rig.window->music_panel().search_box();
    QTest::keyClicks(box, "zzz");
    rig.said.clear();
    // With no match, Return does not close the search either, as "Search closed." would otherwise
    // be in said. The box can then be reused for the next text.
    rig.press(Qt::Key_Return);
    EXPECT_TRUE(rig.said.isEmpty());  // nothing matches: nothing happens
    EXPECT_FALSE(rig.engine->is_playing());

    box->setText("a");  // beta, Alpha, gamma all match; the first visible row plays
    rig.press(Qt::Key_Return);
    EXPECT_EQ(rig.said, QStringList({"Playing: beta.", "Search closed."}));
    // One voice and one history entry show that a single key press started the track once. A
    // Return handled in two places would leave two of either.
    EXPECT_EQ(internals(*rig.engine)._music_voices().size(), 1u);
    EXPECT_EQ(rig.library.recently_played().size(), 1u);
}

TEST(TrackList, DeleteSaysWhatHappenedToThePlayingQueuedAndPlainTrack) {
    ListRig rig;
    // Alpha is queued and beta is playing before anything is deleted, so the three deletions meet
    // a playing, a queued and a plain track in turn.
    rig.library.queue_add(rig.library.tracks()[1].path);  // Alpha
    rig.select(0);
    rig.deck->play_selected();  // beta plays
    rig.said.clear();

    rig.select(0);
    rig.tracks->delete_selected();
    // With beta gone, row 0 is Alpha. Deleting it also takes it off the queue, which is why the
    // queue label reads empty below.
    rig.select(0);
    rig.tracks->delete_selected();
    EXPECT_EQ(
        rig.said,
        QStringList(
            {"beta removed from the list. Playback continues. Press S to stop it when finished.",
             "Alpha removed from the list and from the queue. The audio file was not deleted."}));
    EXPECT_TRUE(rig.engine->is_playing());
    EXPECT_EQ(rig.music_panel.queue_label()->text(), "Queue: empty");
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "beta.wav"));

    rig.said.clear();
    rig.tracks->delete_selected();  // gamma, the last row, is current
    EXPECT_EQ(rig.said,
              QStringList({"gamma removed from the list. The audio file was not deleted."}));
    rig.said.clear();
    // The list is empty by now, so there is nothing to delete and two sentences are said instead.
    rig.tracks->delete_selected();
    EXPECT_EQ(rig.said,
              QStringList({"No track selected.", "No track is selected in the music list."}));
    // The last log line is still gamma's, so the delete that found no selection logged nothing
    // after it. Only the end of the line is compared, leaving open what stands before the message.
    const auto lines = rig.log.tail();
    EXPECT_TRUE(lines.back().ends_with("Removed from list: gamma"));
}

// Row 2 no longer exists after the deletion. The selection falls back to row 1 instead of being
// lost, so a further delete or play still has a track.
TEST(TrackList, DeletingTheLastRowSelectsTheNewLastRow) {
    ListRig rig;
    rig.select(2);
    rig.tracks->delete_selected();
    EXPECT_EQ(rig.list()->currentRow(), 1);
    EXPECT_EQ(rig.tracks->selected_entry()->name, "Alpha");
}

TEST(TrackList, AddMusicCountsEveryChosenFileAndListsEachOnce) {
    ListRig rig;
    const auto delta = write_tone(rig.dir / "delta.wav").string();
    const auto omega = write_tone(rig.dir / "omega.wav").string();
    // The choice is queued before add_music runs, as it stands for the user's answer to the file
    // dialog.
    rig.file_choices.push_back({QString::fromStdString(delta)});
    rig.tracks->add_music();
    EXPECT_EQ(rig.said, QStringList({"Music added: delta. delta, selected."}));
    EXPECT_EQ(rig.tracks->selected_entry()->name, "delta");

    rig.said.clear();
    // Only omega is new here; delta and beta are already listed. The sentence counts the three
    // chosen files, while the list grows from four rows to five. The last chosen file is selected,
    // even though beta was there from the start.
    rig.file_choices.push_back({QString::fromStdString(omega), QString::fromStdString(delta),
                                QString::fromStdString((rig.dir / "beta.wav").string())});
    rig.tracks->add_music();
    EXPECT_EQ(rig.said, QStringList({"3 tracks added to the music list. beta, selected."}));
    EXPECT_EQ(rows(rig.music_panel).size(), 5);
    EXPECT_EQ(rig.tracks->selected_entry()->name, "beta");
    // The library file holds what was added.
    EXPECT_EQ(MediaLibrary(rig.dir / "library.json").tracks().size(), 5u);
}

TEST(TrackList, QueueStatusNamesTheNextUpcomingTrack) {
    ListRig rig;
    auto& tracks = rig.library.tracks();
    rig.library.queue_add(tracks[0].path);
    rig.tracks->refresh_queue_status();
    EXPECT_EQ(rig.music_panel.queue_label()->text(), "Queue: 1 track \u2014 next: beta");
    // The next queue goes ahead of the ordinary queue, so gamma is named although beta was queued
    // first. The count takes in both queues and also the file the library does not know: 1 + 1 + 1
    // = 3.
    rig.library.next_queue_add(tracks[2].path);
    rig.library.queue_add((rig.dir / "unlisted.wav").string());
    rig.tracks->refresh_queue_status();
    EXPECT_EQ(rig.music_panel.queue_label()->text(), "Queue: 3 tracks \u2014 next: gamma");
    EXPECT_EQ(rig.music_panel.queue_label()->accessibleName(),
              "Queue: 3 tracks \u2014 next: gamma");
}

TEST(TrackList, SortedViewOfTheNameOrderIsStable) {
    std::vector<TrackEntry> tracks(4);
    const char* names[] = {"b", "A", "a", "B"};
    for (int i = 0; i < 4; ++i) tracks[static_cast<std::size_t>(i)].name = names[i];
    // The result holds indexes into tracks, not names. Case is ignored, so "A" and "a" are equal
    // and keep their order, 1 before 2, as do "b" and "B", 0 before 3. By date added simply runs
    // backwards.
    EXPECT_EQ(sorted_view(tracks, SortMode::by_name), (std::vector<std::size_t>{1, 2, 0, 3}));
    EXPECT_EQ(sorted_view(tracks, SortMode::by_added), (std::vector<std::size_t>{3, 2, 1, 0}));
    EXPECT_TRUE(sorted_view({}, SortMode::by_name).empty());
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// Words coming in for every row of a long list: made a slice at a time, the list answering in
// between, and the open filter applied to the new words at the end; a few rows' words at once.
TEST(TrackList, NewSearchWordsForEveryRowComeASliceAtATimeAndTheFilterFollows) {
    // Two full slices and ten rows over need three slices, so the refresh is certain to be
    // unfinished after the first one.
    constexpr std::size_t TRACKS = TrackListController::REFRESH_SLICE * 2 + 10;
    ControllerRig rig([](ControllerRig& r) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < TRACKS; ++i)
            paths.push_back("/music/track " + std::to_string(i) + ".mp3");
        r.library.add_all(paths);
    });
    std::string word = "old";
    // The lambda reads word by reference, so assigning to word changes what it will answer, but
    // the rows keep their old words until a refresh asks again. Only "track 7" gets an artist; it
    // is row 8 because the names count from 0 and the rows from 1.
    const auto words = [&](const TrackEntry& e) {
        TrackListController::RowWords w;
        if (e.name == "track 7") w.artist = word;
        return w;
    };
    rig.tracks->set_search_words(words);
    // The first set of words also arrives in slices, so the test waits for it before searching for
    // "old".
    ASSERT_TRUE(eventually_processing([&] { return !rig.tracks->refreshing(); }));
    rig.tracks->set_query("old");
    EXPECT_EQ(rows(rig.music_panel), QStringList({"8. track 7"}));

    word = "new";
    // A null list means every row. The filter "old" stays on during the refresh, and once that
    // ends it matches nothing, so the list is empty until "new" is searched for.
    rig.tracks->refresh_search_words(nullptr);
    EXPECT_TRUE(rig.tracks->refreshing());
    QApplication::processEvents();  // one slice
    EXPECT_TRUE(rig.tracks->refreshing());
    ASSERT_TRUE(eventually_processing([&] { return !rig.tracks->refreshing(); }));
    EXPECT_TRUE(rows(rig.music_panel).isEmpty());
    rig.tracks->set_query("new");
    EXPECT_EQ(rows(rig.music_panel), QStringList({"8. track 7"}));

    word = "renamed";
    const std::vector<std::string> one = {"/music/track 7.mp3"};
    // Given a list of paths, the refresh covers just those rows and is done when the call returns,
    // so no events are processed before the check.
    rig.tracks->refresh_search_words(&one);
    EXPECT_TRUE(rows(rig.music_panel).isEmpty());  // at once: "new" no longer matches
}

}  // namespace
}  // namespace quorvel::test
