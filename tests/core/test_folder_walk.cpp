// The audio files under a folder: audio files only, every level down, links to files taken and
// links to folders not (a link back up would loop), a folder that cannot be listed counted and
// passed over, and a stop that ends the walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/folder_walk.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A chain of folders whose full name passes PATH_MAX, with an audio file at its end: no one,
// root included, can list its last folders by name.
constexpr int CHAIN = 18;
const std::string LINK_NAME(250, 'x');

void make_chain(const fs::path& top) {
    int fd = open(top.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < CHAIN; ++i) {
        ASSERT_EQ(mkdirat(fd, LINK_NAME.c_str(), 0755), 0);
        const int next = openat(fd, LINK_NAME.c_str(), O_DIRECTORY | O_RDONLY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = openat(fd, "deep.wav", O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(file, 0);
    close(file);
    close(fd);
}

void remove_chain(const fs::path& top) {
    std::vector<int> fds{open(top.c_str(), O_DIRECTORY | O_RDONLY)};
    for (int i = 0; i < CHAIN && fds.back() >= 0; ++i)
        fds.push_back(openat(fds.back(), LINK_NAME.c_str(), O_DIRECTORY | O_RDONLY));
    if (fds.back() >= 0) unlinkat(fds.back(), "deep.wav", 0);
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
        close(fds[i]);
        unlinkat(fds[i - 1], LINK_NAME.c_str(), AT_REMOVEDIR);
    }
    close(fds.front());
}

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
    make_chain(top / "sub");

    FolderWalk walk;
    std::vector<std::string> found;
    EXPECT_TRUE(walk.run(top, found));
    remove_chain(top / "sub");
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
