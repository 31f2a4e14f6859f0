// A playlist with any bytes in it, read as M3U8, PLS or XSPF (the first byte picks): it reads
// within its bounds, every entry is an absolute path without control characters, and what was
// read, written out in each format with absolute and relative paths, reads back as the same
// paths in the same order.
#include <cstdint>

#include "core/playlist_files.h"
#include "fuzz_support.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const NAMES[] = {"in.m3u8", "in.pls", "in.xspf"};
    const auto file = fuzz::scratch() / NAMES[data[0] % 3];
    fuzz::write_bytes(file, data + 1, size - 1);
    PlaylistLimits limits;
    limits.max_items = 1000;
    const PlaylistRead read = read_playlist(file, limits, PathRule::posix);
    fuzz::check(read.items.size() <= limits.max_items, "more entries than the bound");
    std::vector<std::string> paths;
    for (const PlaylistItem& item : read.items) {
        fuzz::check(!item.path.empty() && item.path.front() == '/',
                    "an entry that is not absolute");
        for (unsigned char c : item.path)
            fuzz::check(c >= 0x20 && c != 0x7F, "an entry with a control character");
        paths.push_back(item.path);
    }
    if (read.failure || read.items.empty()) return 0;
    const std::pair<const char*, PlaylistFormat> formats[] = {{"out.m3u8", PlaylistFormat::m3u8},
                                                              {"out.pls", PlaylistFormat::pls},
                                                              {"out.xspf", PlaylistFormat::xspf}};
    for (const auto& [name, format] : formats) {
        for (PlaylistPaths kind : {PlaylistPaths::absolute, PlaylistPaths::relative}) {
            const auto out = fuzz::scratch() / "lists" / name;
            std::filesystem::create_directories(out.parent_path());
            if (write_playlist(out, format, read.items, kind, PathRule::posix)) continue;
            const PlaylistRead again = read_playlist(out, limits, PathRule::posix);
            std::vector<std::string> back;
            for (const PlaylistItem& item : again.items) back.push_back(item.path);
            fuzz::check(back == paths, "a written playlist reads back other paths");
        }
    }
    return 0;
}
