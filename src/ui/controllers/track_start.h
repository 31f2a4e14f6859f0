#pragma once
// How a main track starts: its fade-in, how the outgoing track gives way, the automatic fade-out
// at its end, where it starts and which markers it keeps. Worked out from the situation alone, so
// every way of starting a track follows one set of rules, and the track sounding on the main
// output is recognised one way. Pure functions, any thread.
#include <optional>
#include <string>

#include "audio/roles/transport.h"
#include "core/cue_points.h"
#include "core/media_library.h"

namespace quorvel {

enum class StartReason {
    play,         // the user starts a track while no main track sounds
    forced_next,  // the user starts a track while another one sounds
    advance,      // the queue moves on after the main track ended by itself
    segue,        // the queue moves on as the main track reaches its segue point
    cue_on_main,  // the track starts at one of its cue points
};

// The fade settings a start reads, in seconds. Default fades are 0 while switched off.
struct StartDefaults {
    double fade_in = 0.0;
    double fade_out = 0.0;
    double crossfade = 0.0;  // the crossfade duration setting as stored
};

// How a track gives way to the next one at its segue point: under a crossfade of its own
// length, or playing on to its end (its own outro or fade-out, or no crossfade set).
struct SegueExit {
    bool keep = false;
    double crossfade = 0.0;
    bool operator==(const SegueExit&) const = default;
};

struct StartSituation {
    StartReason reason = StartReason::play;
    TrackEntry entry{};
    bool loop = false;
    // Own fade-out of the outgoing main track's entry; 0 when it has none or is not listed.
    double outgoing_fade_out = 0.0;
    std::optional<double> cue_position{};  // where a cue on main starts
    StartDefaults defaults{};
    // The entry's cue points, given only while segues are on and once its file is analysed.
    std::optional<CuePoints> cues{};
    // At a segue: how the outgoing track leaves, as planned at its own start.
    SegueExit outgoing_exit{};
};

// A start, and how the track will leave at its segue point (when it has one).
struct TrackPlan {
    MusicStart start;
    SegueExit exit;
};

// A forced change of track always overlaps the two tracks at least this long.
inline constexpr double FORCED_CROSSFADE_MIN = 0.25;

// A cue-in closer to the top than this is no reason to seek; a segue this close to the cue-out
// overlaps nothing, and the end of the track moves the queue on as it always does.
inline constexpr double CUE_IN_MIN = 0.02;
inline constexpr double SEGUE_MIN_OVERLAP = 0.05;

// The track's own markers and fade-out always win over its cue points: an outro marker is its
// segue (its outro fade plays out under the next track); an own fade-out starts at the segue and
// ends at the cue-out; an intro marker before the cue-in is where it starts. Otherwise it starts
// at its cue-in, ends at its cue-out, and at its segue point gives way with the crossfade
// setting, or plays on under the next track when that is 0. A looping track, and a start at a
// cue point, use no cue points.
TrackPlan plan_track(const StartSituation& situation);
MusicStart plan_start(const StartSituation& situation);

// Whether `path` names the track that sounds on the main output.
bool is_main_track(const std::optional<MainTrack>& main, std::string_view path);
// The library entry of the track that sounds on the main output, if it is listed.
std::optional<TrackEntry> main_track_entry(const std::optional<MainTrack>& main,
                                           const MediaLibrary& library);

}  // namespace quorvel
