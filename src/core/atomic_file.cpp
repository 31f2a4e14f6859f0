/*
 * Replaces files by writing a complete temporary file and renaming it over the target, and reads
 * whole files into memory. Failures come back as an error code or false, because the public read
 * and write functions are noexcept and catch what the library throws.
 */
#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorvel {

namespace {

// Empty on success, else why the file could not be written.
std::error_code write_and_flush(const std::filesystem::path& path, std::string_view data) {
#ifdef _WIN32
    FILE* f = _wfopen(path.c_str(), L"wb");
#else
    FILE* f = std::fopen(path.c_str(), "wb");
#endif
    if (!f) return std::error_code(errno, std::generic_category());
    std::error_code error;
    // Keeps the first failure, which is the cause, and lets the later steps run so that the file
    // is closed in every case. EIO stands in when errno was left at 0.
    auto note = [&error](bool ok) {
        if (!ok && !error) error = std::error_code(errno ? errno : EIO, std::generic_category());
    };
    note(data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size());
    note(std::fflush(f) == 0);
    // The rename must never publish a file whose contents are still only in the page cache.
#ifdef _WIN32
    note(_commit(_fileno(f)) == 0);
#else
    note(::fsync(fileno(f)) == 0);
#endif
    note(std::fclose(f) == 0);
    return error;
}

}  // namespace

bool atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& temp_path,
                       std::string_view data) noexcept {
    std::error_code ignored;
    return atomic_write_file(target, temp_path, data, ignored);
}

bool atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& temp_path,
                       std::string_view data, std::error_code& error) noexcept {
    error.clear();
    try {
        // Callers writing at the same time need different temporary paths, because opening one
        // empties it.
        error = write_and_flush(temp_path, data);
        if (!error) {
            std::filesystem::rename(temp_path, target, error);
            if (!error) return true;
        }
    } catch (...) {
        if (!error) error = std::make_error_code(std::errc::not_enough_memory);
    }
    // A separate code, so that the clean-up cannot overwrite the reason handed to the caller.
    std::error_code ignored;
    std::filesystem::remove(temp_path, ignored);
    return false;
}

bool read_whole_file(const std::filesystem::path& path, std::string& out) noexcept {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream buffer;
        buffer << in.rdbuf();
        // An empty file sets the fail bit on `buffer`, not on `in`, so it still counts as read and
        // gives an empty string. `out` changes only after this check.
        if (in.bad()) return false;
        out = std::move(buffer).str();
        return true;
    } catch (...) {
        return false;
    }
}

std::string to_platform_line_ends(std::string_view text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Expects bare newlines: "a\nb" grows from 3 bytes to 4.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return std::string(text);
#endif
}

}  // namespace quorvel
