#pragma once
// Windows path texts taken apart by hand, the same on every platform, so that the library and the
// playlists judge them alike wherever they run.
#include <string>
#include <string_view>

namespace quorvel {

// "C:" or "c:" at the start.
bool is_drive_letter(std::string_view p);

// A Windows path split into its drive ("C:" or "\\server\share", possibly empty) and the rest,
// with every '/' turned into '\'.
struct WindowsParts {
    std::string drive;
    std::string rest;
    bool unc = false;
    // A separator follows the drive (always so for a share).
    bool rooted() const { return unc || rest.starts_with('\\'); }
};

WindowsParts split_windows(std::string p);

}  // namespace quorvel
