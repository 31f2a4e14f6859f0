// The library at a station's size through the real window: tags found by the search and sorted
// by, a folder added with what it must and must not take, a walk held on a slow disk while keys
// are answered and Escape stops it, a rescan that marks missing files, and a playlist out and in.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QLineEdit>
#include <QProgressDialog>
#include <condition_variable>
#include <mutex>

#include "ui/capabilities/library/library_tools.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/music_panel.h"
#include "unlistable_folder.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Gives the texts of the rows the current filter leaves visible, in display order. Each text
// carries the row's number in the list, not its place among the matches, so a search hitting only
// the second track gives "2. alpha".
QStringList rows(const MusicPanel& panel) {
    QStringList out;
    const TrackRows& rows = panel.track_list()->rows();
    for (int r = 0; r < rows.count(); ++r) {
        if (rows.is_shown(r)) out << rows.text(r);
    }
    return out;
}

// An ASSERT here returns from this helper alone, so the calling test carries on with the failure
// recorded. The strings are marked UTF8 because TagLib would otherwise read them as Latin-1.
void tag(const fs::path& path, const char* artist, const char* title, const char* album,
         const char* genre) {
    TagLib::FileRef file(path.c_str());
    ASSERT_FALSE(file.isNull());
    file.tag()->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    file.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
    file.tag()->setAlbum(TagLib::String(album, TagLib::String::UTF8));
    file.tag()->setGenre(TagLib::String(genre, TagLib::String::UTF8));
    ASSERT_TRUE(file.save());
}

struct LibraryRig : WindowRig {
    explicit LibraryRig(const std::function<void(WindowRig&)>& prepare = {}) : WindowRig(prepare) {
        window->focus_workspace(Region::music_list);
        // Sentences spoken during start-up are dropped, so a test that compares the whole list
        // sees just what its own keys caused.
        said.clear();
    }
    LibraryTools& tools() { return window->capability<LibraryTools>(); }
    // Matches one whole sentence anywhere among those said since the last clear, so an equal
    // sentence from an earlier step would satisfy it too.
    bool heard(const QString& sentence) {
        return eventually_processing([&] { return said.contains(sentence); });
    }
    bool heard_starting(const QString& start) {
        return eventually_processing([&] {
            return std::any_of(said.begin(), said.end(),
                               [&](const QString& s) { return s.startsWith(start); });
        });
    }
    // The box is opened with its key only while hidden. The text replaces what was there, so
    // searches in a row do not add up.
    void search(const QString& text) {
        QLineEdit* box = window->music_panel().search_box();
        if (!box->isVisible()) send(Qt::Key_F, Qt::ControlModifier);
        box->setText(text);
    }
};

TEST(LibraryTools, TheSearchFindsTagsAndShiftF6SortsByArtistWithUntaggedTracksLast) {
    LibraryRig rig([](WindowRig& r) {
        const auto paths = r.add_tracks({"zeta", "alpha", "mid"});
        tag(paths[0], "ABBA", "Waterloo", "Waterloo", "Pop");
        tag(paths[1], "Queen", "Mustapha", "Jazz", "Rock");
    });
    // The tags come from the worker; the rows learn them without a rebuild.
    ASSERT_TRUE(eventually_processing([&] {
        // No file name contains "waterloo", so a match proves that the tags of zeta have arrived.
        rig.search("waterloo");
        return rows(rig.window->music_panel()) == QStringList({"1. zeta"});
    }));
    // Jazz is the album of alpha and Rock its genre, so these two searches cover separate fields,
    // and both ignore case.
    rig.search("JAZZ");
    EXPECT_EQ(rows(rig.window->music_panel()), QStringList({"2. alpha"}));
    rig.search("rock");
    EXPECT_EQ(rows(rig.window->music_panel()), QStringList({"2. alpha"}));
    rig.search("mid");  // the name still finds it
    EXPECT_EQ(rows(rig.window->music_panel()), QStringList({"3. mid"}));
    rig.press(Qt::Key_Escape);

    rig.said.clear();
    rig.send(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(rig.said, QStringList({"Sort order: by artist."}));
    // ABBA comes before Queen, and mid has no artist and goes last. By name the order would be
    // alpha, mid, zeta.
    EXPECT_EQ(rows(rig.window->music_panel()), QStringList({"1. zeta", "2. alpha", "3. mid"}));
    rig.said.clear();
    rig.press(Qt::Key_F6);
    EXPECT_EQ(rig.said, QStringList({"Sort order: default."}));
}

TEST(LibraryTools, AddFolderTakesAudioFilesEveryLevelDownOnceAndSaysWhatItLeft) {
    fs::path crate;
    std::unique_ptr<UnlistableFolder> unlistable;
    LibraryRig rig([&](WindowRig& r) {
        crate = r.dir / "Crate";
        fs::create_directories(crate / "sub");
        write_tone(crate / "a.wav");
        // This file is met again by the walk, and gives the "1 was already in the list" in the
        // sentence below.
        r.library.add((crate / "a.wav").string());  // listed before
        write_tone(crate / "b.wav");
        write_tone(crate / "sub" / "c.wav");
        for (const char* other : {"notes.txt", "cover.jpg", "sub/readme"})
            std::ofstream(crate / other) << "x";
        fs::create_symlink(crate / "sub" / "c.wav", crate / "link.wav");
        // This link leads back up to Crate. Following it would bring the walk round to the same
        // files again.
        fs::create_directory_symlink(crate, crate / "sub" / "up");
        unlistable = std::make_unique<UnlistableFolder>(crate / "sub");
    });
    rig.folder_choices.push_back(QString::fromStdString(crate.string()));
    rig.send(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // The three are b.wav, link.wav and sub/c.wav. The link to a file counts as a track of its own
    // although it points at c.wav, and the text, picture and extensionless files are passed over
    // without a word.
    ASSERT_TRUE(rig.heard(
        "Folder added: 3 tracks. 1 was already in the list. 1 folder could not be read."));
    // The pointer is declared before the rig and would outlive it, so the folder is given up here
    // while the rig still stands.
    unlistable.reset();
    std::vector<std::string> paths;
    for (const TrackEntry& t : rig.library.tracks()) paths.push_back(t.path);
    // The track listed before keeps its place at the front, and the new ones follow in path order.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         (crate / "a.wav").string(), (crate / "b.wav").string(),
                         (crate / "link.wav").string(), (crate / "sub" / "c.wav").string()}));
    EXPECT_EQ(rows(rig.window->music_panel()).size(), 4);
    EXPECT_TRUE(rig.said.front().startsWith("Adding the folder Crate."));
}

TEST(LibraryTools, KeysAreAnsweredWhileAWalkIsHeldAndEscapeStopsItKeepingWhatWasFound) {
    fs::path crate;
    LibraryRig rig([&](WindowRig& r) {
        crate = r.dir / "Crate";
        fs::create_directories(crate / "stalled");
        write_tone(crate / "one.wav");
        write_tone(crate / "two.wav");
        write_tone(crate / "stalled" / "three.wav");
    });
    // The walk waits at the "stalled" folder, as it would on a sleeping drive.
    std::mutex lock;
    std::condition_variable wake;
    bool held = false;
    bool released = false;
    // The gate runs on the walk's side, so the flags it shares with the test are touched only
    // under the lock. The wait has a limit, so a test that fails before the release does not hang
    // for good.
    rig.tools().walk_gate = [&](const fs::path& folder) {
        if (folder.filename() != "stalled") return;
        std::unique_lock guard(lock);
        held = true;
        wake.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
    };
    rig.folder_choices.push_back(QString::fromStdString(crate.string()));
    rig.send(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(eventually_processing([&] {
        std::lock_guard guard(lock);
        return held;
    }));
    auto* progress = rig.window->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    // The two files directly in Crate are counted before the walk enters "stalled", so the label
    // shows 2 while three.wav is still unseen.
    EXPECT_TRUE(
        eventually_processing([&] { return progress->labelText().startsWith("2 audio files"); }));

    // The window answers while the disk holds the walk, from the progress dialog as well.
    ASSERT_TRUE(eventually_processing([&] { return progress->isActiveWindow(); }));
    rig.said.clear();
    rig.press(Qt::Key_F6, Qt::NoModifier);
    EXPECT_EQ(rig.said, QStringList({"Sort order: by name."}));
    rig.said.clear();
    rig.send(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rig.said, QStringList({"The music list is busy with another task. Try again when "
                                     "it is done."}));

    // Escape must come before the release. The other way round the walk could reach three.wav and
    // finish with 3 tracks.
    rig.press(Qt::Key_Escape);
    {
        // Setting the flag under the lock keeps the change from slipping between the gate's check
        // and its sleep, where the wake-up would be lost.
        std::lock_guard guard(lock);
        released = true;
    }
    wake.notify_all();
    ASSERT_TRUE(rig.heard("Adding stopped. 2 tracks added."));
    EXPECT_EQ(rig.library.tracks().size(), 2u);
    EXPECT_TRUE(eventually_processing([&] { return !rig.tools().job_running(); }));
}

TEST(LibraryTools, RescanMarksMissingFilesWithoutDroppingThemAndRereadsChangedOnes) {
    std::vector<std::string> paths;
    LibraryRig rig([&](WindowRig& r) { paths = r.add_tracks({"kept", "gone", "changed"}); });
    // The rescan needs a first reading to compare with. An empty queue alone could also mean that
    // nothing has been read yet, so the cache must hold all three as well.
    ASSERT_TRUE(eventually_processing([&] {
        return rig.tools().tags().pending() == 0 && rig.tools().tags().cache().size() == 3;
    }));
    fs::remove(paths[1]);
    tag(paths[2], "New Artist", "New Title", "", "");

    rig.send(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rig.said.value(0), "Rescanning 3 tracks.");
    ASSERT_TRUE(rig.heard("Rescan done: 1 missing, 1 changed. Search for missing to find them."));
    EXPECT_EQ(rig.library.tracks().size(), 3u);
    // No track is named or tagged "missing", so the row is found by its mark.
    rig.search("missing");
    EXPECT_EQ(rows(rig.window->music_panel()), QStringList({"2. gone"}));
    // The changed file's new tags come in.
    EXPECT_TRUE(eventually_processing([&] {
        rig.search("new artist");
        return rows(rig.window->music_panel()) == QStringList({"3. changed"});
    }));
}

TEST(LibraryTools, ThePlayQueueGoesOutAsAPlaylistAndComesBackIntoTheNextQueue) {
    std::vector<std::string> paths;
    LibraryRig rig([&](WindowRig& r) {
        paths = r.add_tracks({"Café", "two words", "third"});
        r.library.queue_add(paths[2]);
        r.library.queue_add(paths[0]);
    });
    // The text is captured by value because the returned function is called after choose has
    // ended. An entry that is not in the menu gives a null action.
    const auto choose = [](const QString& text) {
        return [text](QMenu& menu) -> QAction* {
            for (QAction* a : menu.actions())
                if (a->text() == text) return a;
            return nullptr;
        };
    };
    const fs::path list = rig.dir / "lists" / "show.xspf";
    fs::create_directories(list.parent_path());
    rig.popup_choice = choose("The Play Queue");
    rig.save_choices.push_back(QString::fromStdString(list.string()));
    rig.send(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.heard("Playlist saved: 2 tracks in show.xspf."));

    rig.popup_choice = choose("The Next Queue");
    rig.file_choices.push_back({QString::fromStdString(list.string())});
    rig.send(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.heard("Playlist imported: 2 tracks added to the next queue."));
    // The queue order, third before Café, differs from the list order and must survive the round
    // trip, as must the accented name. The paths match tracks already listed, so the list stays at
    // three.
    EXPECT_EQ(rig.library.next_queue(), (std::vector<std::string>{paths[2], paths[0]}));
    EXPECT_EQ(rig.library.tracks().size(), 3u);

    // A playlist naming itself and a file that is not there: bounded, and said.
    const fs::path hostile = rig.dir / "lists" / "loop.m3u8";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the import reads it. Relative entries count from the playlist's own folder.
    std::ofstream(hostile) << "#EXTM3U\nloop.m3u8\n../nowhere.wav\n" << paths[1] << "\n";
    rig.popup_choice = choose("The Music List");
    rig.file_choices.push_back({QString::fromStdString(hostile.string())});
    rig.said.clear();
    rig.send(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(rig.heard_starting("Playlist imported: 1 track added to the music list."));
    // Only nowhere.wav counts as not found; the playlist's mention of itself does not. The
    // remaining entry is already listed, so the library still holds three tracks.
    EXPECT_TRUE(rig.said.last().endsWith("1 file was not found.")) << rig.said.last().toStdString();
    EXPECT_EQ(rig.library.tracks().size(), 3u);
}

}  // namespace
}  // namespace quorvel::test
