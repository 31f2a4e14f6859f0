/*
 * Turns the situation at a track's start into a plan: how it begins, and how it will leave at its
 * segue. The reason for the start picks the handover from the outgoing track; a segue takes it
 * from the exit planned when that track started. The last two functions treat a finished main
 * track as none.
 */
#include "ui/controllers/track_start.h"

#include <algorithm>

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

TrackPlan plan_track(const StartSituation& s) {
    const TrackEntry& entry = s.entry;
    TrackPlan plan;
    MusicStart& start = plan.start;
    start.loop = s.loop;
    if (s.reason == StartReason::cue_on_main) {
        // A jump into the middle of a track: the playing one stops at once, and the track's own
        // fades and markers belong to a start from its beginning.
        start.fade_in = s.defaults.fade_in;
        start.start_at = s.cue_position;
        return plan;
    }
    // An entry value of 0 means no fade of its own, so the default applies.
    start.fade_in = entry.fade_in != 0.0 ? entry.fade_in : s.defaults.fade_in;
    if (s.reason == StartReason::forced_next) start.crossfade_duration = forced_crossfade(s);
    if (s.reason == StartReason::segue) {
        start.crossfade_duration = s.outgoing_exit.keep ? 0.0 : s.outgoing_exit.crossfade;
        start.keep_outgoing = s.outgoing_exit.keep;
    }
    start.intro = entry.intro;
    start.outro = entry.outro;
    // A loop has no end to fade towards.
    if (!s.loop) start.auto_fade_out = entry.fade_out != 0.0 ? entry.fade_out : s.defaults.fade_out;
    if (!s.cues || s.loop) return plan;

    const CuePoints& cues = *s.cues;
    double from = cues.cue_in;
    // The earlier point wins: cue-in 1.2 with intro 0.4 starts at 0.4, with intro 3.0 at 1.2.
    if (entry.intro) from = std::min(from, std::max(0.0, *entry.intro));
    if (from > CUE_IN_MIN) start.start_at = from;
    if (entry.outro) {
        start.segue_at = *entry.outro;
        plan.exit.keep = true;
    } else if (entry.fade_out > 0.0) {
        start.end_at = cues.cue_out;
        // Cue-out 200 and fade-out 8 give a segue at 192; a fade longer than the played part is
        // held at the start point.
        start.segue_at = std::max(from, cues.cue_out - entry.fade_out);
        plan.exit.keep = true;
    } else {
        start.end_at = cues.cue_out;
        // With cue-out 200, a segue at 199.97 is dropped because it lies past 199.95.
        if (cues.segue < cues.cue_out - SEGUE_MIN_OVERLAP) start.segue_at = cues.segue;
        plan.exit.crossfade = std::max(0.0, s.defaults.crossfade);
        // Without a crossfade the track plays on under the next one instead of being cut.
        plan.exit.keep = plan.exit.crossfade <= 0.0;
    }
    return plan;
}

MusicStart plan_start(const StartSituation& s) {
    return plan_track(s).start;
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
