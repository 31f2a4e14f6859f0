/*
 * Splits a Windows path by text alone, without asking the file system; drive and rest joined give
 * back the input with backslashes.
 */
#include "core/windows_path.h"

#include <algorithm>

namespace quorvel {

bool is_drive_letter(std::string_view p) {
    return p.size() >= 2 && p[1] == ':' &&
           ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

WindowsParts split_windows(std::string p) {
    // Must precede the share test, so that "//srv/fx/a.wav" gives "\\srv\fx" and "\a.wav".
    std::replace(p.begin(), p.end(), '/', '\\');
    WindowsParts parts;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        // \\server\share: both names belong to the drive, so ".." cannot climb out of the share.
        std::size_t server_end = p.find('\\', 2);
        std::size_t share_end =
            server_end == std::string::npos ? std::string::npos : p.find('\\', server_end + 1);
        // With no separator after the share, or no share at all ("\\srv"), everything is drive and
        // rest stays empty.
        std::size_t cut = share_end == std::string::npos ? p.size() : share_end;
        parts.drive = p.substr(0, cut);
        parts.rest = p.substr(cut);
        parts.unc = true;
    } else if (is_drive_letter(p)) {
        parts.drive = p.substr(0, 2);
        // "C:a.wav" leaves "a.wav", so rooted() is false.
        parts.rest = p.substr(2);
    } else {
        parts.rest = std::move(p);
    }
    return parts;
}

}  // namespace quorvel
