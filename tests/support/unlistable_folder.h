#pragma once
// A folder no one can list, root included: the end of a chain of folders whose full name passes
// PATH_MAX, with an audio file in it. Made and removed through folder descriptors, since the
// chain's own name is too long for any call that takes a path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

class UnlistableFolder {
  public:
    explicit UnlistableFolder(std::filesystem::path parent) : _parent(std::move(parent)) {
        int fd = open(_parent.c_str(), O_DIRECTORY | O_RDONLY);
        for (int i = 0; i < CHAIN && fd >= 0; ++i) {
            mkdirat(fd, name().c_str(), 0755);
            const int next = openat(fd, name().c_str(), O_DIRECTORY | O_RDONLY);
            close(fd);
            fd = next;
        }
        EXPECT_GE(fd, 0);
        if (fd < 0) return;
        close(openat(fd, "deep.wav", O_CREAT | O_WRONLY, 0644));
        close(fd);
    }
    ~UnlistableFolder() {
        std::vector<int> fds{open(_parent.c_str(), O_DIRECTORY | O_RDONLY)};
        for (int i = 0; i < CHAIN && fds.back() >= 0; ++i)
            fds.push_back(openat(fds.back(), name().c_str(), O_DIRECTORY | O_RDONLY));
        if (fds.back() >= 0) unlinkat(fds.back(), "deep.wav", 0);
        for (std::size_t i = fds.size() - 1; i > 0; --i) {
            if (fds[i] >= 0) close(fds[i]);
            if (fds[i - 1] >= 0) unlinkat(fds[i - 1], name().c_str(), AT_REMOVEDIR);
        }
        if (fds.front() >= 0) close(fds.front());
    }
    UnlistableFolder(const UnlistableFolder&) = delete;
    UnlistableFolder& operator=(const UnlistableFolder&) = delete;

  private:
    static constexpr int CHAIN = 18;  // 18 names of 250 bytes
    static const std::string& name() {
        static const std::string n(250, 'x');
        return n;
    }
    std::filesystem::path _parent;
};

}  // namespace quorvel::test
