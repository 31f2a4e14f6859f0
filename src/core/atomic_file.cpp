#include "atomic_file.h"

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

bool write_and_flush(const std::filesystem::path& path, std::string_view data) {
#ifdef _WIN32
    FILE* f = _wfopen(path.c_str(), L"wb");
#else
    FILE* f = std::fopen(path.c_str(), "wb");
#endif
    if (!f) return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fflush(f) == 0) && ok;
    // The rename must never publish a file whose contents are still only in the page cache.
#ifdef _WIN32
    ok = ok && _commit(_fileno(f)) == 0;
#else
    ok = ok && ::fsync(fileno(f)) == 0;
#endif
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace

bool atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& temp_path,
                       std::string_view data) noexcept {
    try {
        if (write_and_flush(temp_path, data)) {
            std::error_code ec;
            std::filesystem::rename(temp_path, target, ec);
            if (!ec) return true;
        }
    } catch (...) {
    }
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
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return std::string(text);
#endif
}

}  // namespace quorvel
