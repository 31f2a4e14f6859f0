/*
 * Creates temporary folders and writes files through C stdio, turning failures into the system's
 * own message. An OutputFile goes through open_new, write and close in that order; buffered bytes
 * can still fail to reach the file in close, so its result counts as much as that of write. An
 * empty optional means success from the file methods but failure from make_unique_temp_folder,
 * which then fills `error`.
 */
#include "updater_fs.h"

#include <cerrno>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace quorvel::updater {

std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string file_error_text(int error_number, const std::filesystem::path& path) {
    return std::generic_category().message(error_number) + ": " + path_utf8(path);
}

std::optional<std::filesystem::path> make_unique_temp_folder(const std::string& prefix,
                                                             std::string& error) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
#ifdef _WIN32
    std::random_device entropy;
    std::mt19937_64 random(((std::uint64_t)entropy() << 32) ^ entropy());
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        // The subtracted 1 leaves out the terminating null, so the index runs from 0 to 35.
        for (int i = 0; i < 10; ++i) name += LETTERS[random() % (sizeof(LETTERS) - 1)];
        const auto folder = base / name;
        // False with `ec` clear means the folder already exists, so another name is tried; a real
        // error ends the loop at once.
        if (std::filesystem::create_directory(folder, ec)) return folder;
        if (ec) {
            error = ec.message() + ": " + path_utf8(folder);
            return std::nullopt;
        }
    }
    error = "No unused temporary folder name was found.";
    return std::nullopt;
#else
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so `pattern` holds the created folder's name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = file_error_text(errno, pattern);
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
#endif
}

OutputFile::~OutputFile() {
    // Reached with an open file only when close was not called; a failure here goes unreported.
    if (_file) std::fclose(_file);
}

std::optional<std::string> OutputFile::open_new(const std::filesystem::path& path) {
    _path = path;
    errno = 0;
#ifdef _WIN32
    _file = _wfopen(path.c_str(), L"wb");
#else
    _file = std::fopen(path.c_str(), "wbx");
#endif
    if (!_file) return file_error_text(errno ? errno : EIO, path);
    return std::nullopt;
}

std::optional<std::string> OutputFile::write(const char* data, std::size_t size) {
    if (!_file) return file_error_text(EBADF, _path);
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, _file) != size) {
        return file_error_text(errno ? errno : EIO, _path);
    }
    return std::nullopt;
}

std::optional<std::string> OutputFile::close() {
    if (!_file) return std::nullopt;
    errno = 0;
    const bool flushed = std::fflush(_file) == 0;
    // Saved now because fclose may overwrite errno.
    const int flush_errno = errno;
    const bool closed = std::fclose(_file) == 0;
    // Cleared even after a failure, so neither a second close nor the destructor touches the
    // released handle.
    _file = nullptr;
    if (!flushed) return file_error_text(flush_errno ? flush_errno : EIO, _path);
    if (!closed) return file_error_text(errno ? errno : EIO, _path);
    return std::nullopt;
}

}  // namespace quorvel::updater
