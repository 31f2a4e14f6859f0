// The audio files under a folder: audio files only, every level down, links to files taken and
// links to folders not (a link back up would loop), a folder that cannot be listed counted and
// passed over, and a stop that ends the walk.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/folder_walk.h"
#include "temp_dir.h"
#include "unlistable_folder.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderWalk, FindsAudioFilesEveryLevelDownAndPassesOverWhatItCannotOrMustNotEnter) {
    TempDir dir;
    const fs::path top = dir / "Music";
    fs::create_directories(top / "sub" / "deeper");
    fs::create_directories(top / "album.wav");  // a folder, whatever its name says
    for (const char* name : {"a.wav", "B.MP3", "notes.txt", "cover.jpg", "noext", "sub/c.flac",
                             "sub/deeper/d.ogg", "sub/deeper/e.M4A", "album.wav/f.aiff"})
        std::ofstream(top / name) << "x";
    fs::create_symlink(top / "sub" / "c.flac", top / "link.flac");
    fs::create_directory_symlink(top, top / "sub" / "back_up");
    fs::create_symlink(top / "gone.wav", top / "dangling.wav");
    auto unlistable = std::make_unique<UnlistableFolder>(top / "sub");

    FolderWalk walk;
    std::vector<std::string> found;
    EXPECT_TRUE(walk.run(top, found));
    unlistable.reset();
    const std::vector<std::string> expected = {
        (top / "B.MP3").string(),
        (top / "a.wav").string(),
        (top / "link.flac").string(),
        (top / "album.wav" / "f.aiff").string(),
        (top / "sub" / "c.flac").string(),
        (top / "sub" / "deeper" / "d.ogg").string(),
        (top / "sub" / "deeper" / "e.M4A").string(),
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(walk.files.load(), expected.size());
    EXPECT_GE(walk.unreadable.load(), 1u);  // the end of the chain
    EXPECT_GE(walk.folders.load(), 4u);

    FolderWalk stopped;
    stopped.stop = true;
    std::vector<std::string> none;
    EXPECT_FALSE(stopped.run(top, none));
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quorvel::test
