#include "ui/controllers/track_start.h"

namespace quorvel {

namespace {

double forced_crossfade(const StartSituation& s) {
    double crossfade = FORCED_CROSSFADE_MIN;
    if (s.defaults.fade_out > 0.0) {
        crossfade = s.defaults.fade_out;
    } else if (s.defaults.crossfade > 0.0) {
        crossfade = s.defaults.crossfade;
    }
    // The outgoing track's own fade-out is how that track is meant to leave.
    if (s.outgoing_fade_out > 0.0) crossfade = s.outgoing_fade_out;
    return crossfade;
}

}  // namespace

MusicStart plan_start(const StartSituation& s) {
    const TrackEntry& entry = s.entry;
    MusicStart start{.loop = s.loop};
    if (s.reason == StartReason::cue_on_main) {
        // A jump into the middle of a track: the playing one stops at once, and the track's own
        // fades and markers belong to a start from its beginning.
        start.fade_in = s.defaults.fade_in;
        start.start_at = s.cue_position;
        return start;
    }
    start.fade_in = entry.fade_in != 0.0 ? entry.fade_in : s.defaults.fade_in;
    if (s.reason == StartReason::forced_next) start.crossfade_duration = forced_crossfade(s);
    start.intro = entry.intro;
    start.outro = entry.outro;
    if (!s.loop) start.auto_fade_out = entry.fade_out != 0.0 ? entry.fade_out : s.defaults.fade_out;
    return start;
}

bool is_main_track(const std::optional<MainTrack>& main, std::string_view path) {
    return main && !main->finished && same_file(main->path.string(), path);
}

std::optional<TrackEntry> main_track_entry(const std::optional<MainTrack>& main,
                                           const MediaLibrary& library) {
    if (!main || main->finished) return std::nullopt;
    return library.find_entry(main->path.string());
}

}  // namespace quorvel
