#pragma once
// The main track as the outside of the window sees it: the desktop's media player widget and the
// OSC state answer. UI thread only (a plain value).
#include <QString>
#include <algorithm>
#include <optional>

namespace quorvel {

struct NowPlaying {
    bool playing = false;
    bool paused = false;
    QString title;  // the library name; empty when nothing plays
    std::optional<double> length;
    double position = 0.0;
    // How fast the file plays at the current pitch (1 at none).
    double rate = 1.0;
    // Where the next track starts over this one (segues on), and where this one ends when that
    // is before the end of its file (its cue-out), in file seconds.
    std::optional<double> segue;
    std::optional<double> end;

    // Seconds left as they will pass at the current pitch; nothing while the length is unknown.
    std::optional<double> time_left() const {
        if (!playing || !length) return std::nullopt;
        const double until = end ? std::min(*end, *length) : *length;
        return std::max(0.0, until - position) / rate;
    }
    // Seconds until the segue as they will pass at the current pitch, while it lies ahead.
    std::optional<double> time_to_segue() const {
        if (!playing || !segue || *segue <= position) return std::nullopt;
        return (*segue - position) / rate;
    }
    bool operator==(const NowPlaying&) const = default;
};

}  // namespace quorvel
