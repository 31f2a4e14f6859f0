#pragma once
// How a main track starts: its fade-in, how the outgoing track gives way, the automatic fade-out
// at its end, where it starts and which markers it keeps. Worked out from the situation alone, so
// every way of starting a track follows one set of rules, and the track sounding on the main
// output is recognised one way. Pure functions, any thread.
#include <optional>
#include <string>

#include "audio/roles/transport.h"
#include "core/media_library.h"

namespace quorvel {

enum class StartReason {
    play,         // the user starts a track while no main track sounds
    forced_next,  // the user starts a track while another one sounds
    advance,      // the queue moves on after the main track ended by itself
    cue_on_main,  // the track starts at one of its cue points
};

// The fade settings a start reads, in seconds. Default fades are 0 while switched off.
struct StartDefaults {
    double fade_in = 0.0;
    double fade_out = 0.0;
    double crossfade = 0.0;  // the crossfade duration setting as stored
};

struct StartSituation {
    StartReason reason = StartReason::play;
    TrackEntry entry{};
    bool loop = false;
    // Own fade-out of the outgoing main track's entry; 0 when it has none or is not listed.
    double outgoing_fade_out = 0.0;
    std::optional<double> cue_position{};  // where a cue on main starts
    StartDefaults defaults{};
};

// A forced change of track always overlaps the two tracks at least this long.
inline constexpr double FORCED_CROSSFADE_MIN = 0.25;

MusicStart plan_start(const StartSituation& situation);

// Whether `path` names the track that sounds on the main output.
bool is_main_track(const std::optional<MainTrack>& main, std::string_view path);
// The library entry of the track that sounds on the main output, if it is listed.
std::optional<TrackEntry> main_track_entry(const std::optional<MainTrack>& main,
                                           const MediaLibrary& library);

}  // namespace quorvel
