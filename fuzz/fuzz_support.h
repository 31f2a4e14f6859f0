#pragma once
// Shared pieces of the fuzz targets: a private scratch folder for the files a target writes, and
// a failure that libFuzzer reports as a crash with the input that caused it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

// A new folder of its own under $TMPDIR (or /tmp), made once per process and removed at exit.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline void write_bytes(const std::filesystem::path& file, const std::uint8_t* data,
                        std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A broken promise of the code under test: reported, then a crash for libFuzzer to keep.
[[noreturn]] inline void broken(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool condition, std::string_view what) {
    if (!condition) broken(what);
}

}  // namespace quorvel::fuzz
