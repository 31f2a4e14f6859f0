// How each kind of start plans its fades, crossfade, markers and start position, without any
// window or engine.
#include <gtest/gtest.h>

#include <optional>

#include "ui/controllers/track_start.h"

namespace quorvel {
namespace {

using R = StartReason;

// These tests feed hand-built situations to plan_start, plan_track and is_main_track and compare
// the returned values, so no audio plays and no file is opened. The first test checks the start
// alone, field by field. The second goes through plan_track, which returns a start together with
// the exit planned for that track, and then hands such exits back to plan_start as the outgoing
// track's. The tables share their inputs between rows, so an expected value only makes sense
// beside the fades, markers and cue points set above it.
TrackEntry track(double fade_in, double fade_out) {
    TrackEntry entry;
    entry.path = "/music/two.wav";
    entry.name = "Two";
    entry.fade_in = fade_in;
    entry.fade_out = fade_out;
    // Both markers are set in every entry made here, so the cue row, which expects neither, shows
    // that they are dropped.
    entry.intro = 1.5;
    entry.outro = 30.0;
    return entry;
}

// Members that a row leaves out of `expected` keep their defaults and are still compared: a row
// without auto_fade_out checks that none was planned.
struct Case {
    const char* name;
    StartSituation situation;
    MusicStart expected;
};

TEST(TrackStart, EachReasonPlansItsFadesCrossfadeMarkersAndStart) {
    // Three different lengths, so a result shows which setting it came from: a forced next that
    // gives 4.0 took the fade-out, not the crossfade of 2.0.
    const StartDefaults defaults_on{.fade_in = 3.0, .fade_out = 4.0, .crossfade = 2.0};
    const StartDefaults only_crossfade{.crossfade = 2.0};
    // The forced-next rows together fix an order for the crossfade: the outgoing track's own
    // fade-out (6.0), then the default fade-out (4.0), then the crossfade setting (2.0), then
    // FORCED_CROSSFADE_MIN.
    const Case cases[] = {
        {"play: the track's own fades and markers",
         {.reason = R::play, .entry = track(2.0, 5.0), .defaults = defaults_on},
         {.fade_in = 2.0, .intro = 1.5, .outro = 30.0, .auto_fade_out = 5.0}},
        {"play: the defaults stand in for fades of 0",
         {.reason = R::play, .entry = track(0.0, 0.0), .defaults = defaults_on},
         {.fade_in = 3.0, .intro = 1.5, .outro = 30.0, .auto_fade_out = 4.0}},
        {"play with loop on: no automatic fade-out",
         {.reason = R::play, .entry = track(0.0, 5.0), .loop = true, .defaults = defaults_on},
         {.fade_in = 3.0, .loop = true, .intro = 1.5, .outro = 30.0}},
        {"forced next: the default fade-out is the crossfade",
         {.reason = R::forced_next, .entry = track(0.0, 0.0), .defaults = defaults_on},
         {.fade_in = 3.0,
          .crossfade_duration = 4.0,
          .intro = 1.5,
          .outro = 30.0,
          .auto_fade_out = 4.0}},
        {"forced next: the crossfade setting while the default fade-out is off",
         {.reason = R::forced_next, .entry = track(0.0, 0.0), .defaults = only_crossfade},
         {.crossfade_duration = 2.0, .intro = 1.5, .outro = 30.0}},
        {"forced next with nothing set: a quarter second",
         {.reason = R::forced_next, .entry = track(0.0, 0.0)},
         {.crossfade_duration = FORCED_CROSSFADE_MIN, .intro = 1.5, .outro = 30.0}},
        {"forced next: the outgoing track's own fade-out wins",
         {.reason = R::forced_next,
          .entry = track(0.0, 0.0),
          .outgoing_fade_out = 6.0,
          .defaults = defaults_on},
         {.fade_in = 3.0,
          .crossfade_duration = 6.0,
          .intro = 1.5,
          .outro = 30.0,
          .auto_fade_out = 4.0}},
        {"advance: own fade-in with the defaults off, no crossfade",
         {.reason = R::advance,
          .entry = track(4.0, 0.0),
          .outgoing_fade_out = 6.0,
          .defaults = only_crossfade},
         {.fade_in = 4.0, .intro = 1.5, .outro = 30.0}},
        {"advance: the defaults and the markers as for play",
         {.reason = R::advance, .entry = track(0.0, 0.0), .defaults = defaults_on},
         {.fade_in = 3.0, .intro = 1.5, .outro = 30.0, .auto_fade_out = 4.0}},
        {"advance with loop on: no automatic fade-out",
         {.reason = R::advance, .entry = track(0.0, 5.0), .loop = true},
         {.loop = true, .intro = 1.5, .outro = 30.0}},
        {"cue on main: default fade-in from the cue, nothing of the track's own, a hard cut",
         {.reason = R::cue_on_main,
          .entry = track(2.0, 5.0),
          .loop = true,
          .outgoing_fade_out = 6.0,
          .cue_position = 42.0,
          .defaults = defaults_on},
         {.fade_in = 3.0, .loop = true, .start_at = 42.0}},
    };
    for (const Case& c : cases) {
        // All rows share the same expectations below, so the name is what tells a failure's row.
        SCOPED_TRACE(c.name);
        const MusicStart got = plan_start(c.situation);
        // EXPECT rather than ASSERT: a wrong field does not hide the other fields or the later
        // rows.
        EXPECT_EQ(got.fade_in, c.expected.fade_in);
        EXPECT_EQ(got.loop, c.expected.loop);
        EXPECT_EQ(got.crossfade_duration, c.expected.crossfade_duration);
        EXPECT_EQ(got.intro, c.expected.intro);
        EXPECT_EQ(got.outro, c.expected.outro);
        EXPECT_EQ(got.auto_fade_out, c.expected.auto_fade_out);
        EXPECT_EQ(got.start_at, c.expected.start_at);
    }
}

TEST(TrackStart, CuePointsShapeTheStartAndTheSegueAndTheTracksOwnMarkersAndFadesWin) {
    // In the order cue-in, segue, cue-out, as the first row's start, segue and end show.
    const CuePoints cues{1.5, 170.0, 175.0};
    const StartDefaults crossfade{.crossfade = 2.0};
    // No markers here, unlike track() above: its intro and outro would take the place of the cue
    // points under test.
    const auto plain = [](double fade_out = 0.0) {
        TrackEntry entry;
        entry.path = "/music/one.wav";
        entry.fade_out = fade_out;
        return entry;
    };
    TrackEntry with_intro = plain();
    // Earlier than the cue-in of 1.5, so a start at 1.0 can only come from the marker.
    with_intro.intro = 1.0;
    TrackEntry with_outro = plain();
    // Ten seconds before the cue segue at 170.0, so the two cannot be confused.
    with_outro.outro = 160.0;
    // An empty optional means that the plan must leave that point unset, so a row with {} expects
    // no start, end or segue point and a default exit.
    struct Expect {
        std::optional<double> start_at, end_at, segue_at;
        SegueExit exit;
    };
    struct Row {
        const char* name;
        StartSituation situation;
        Expect expected;
    };
    // The own fade-out of 6.0 is counted back from the cue-out: 175.0 - 6.0 = 169.0, ahead of the
    // cue segue at 170.0. In the row with the segue at 174.98 only 0.02 s would overlap, so no
    // segue is planned; its cue-in of 0.01 likewise gives no start point.
    const Row rows[] = {
        {"in at the cue-in, out at the cue-out, the crossfade at the segue",
         {.reason = R::play, .entry = plain(), .defaults = crossfade, .cues = cues},
         {1.5, 175.0, 170.0, {.crossfade = 2.0}}},
        {"no crossfade set: the track plays on under the next",
         {.reason = R::advance, .entry = plain(), .cues = cues},
         {1.5, 175.0, 170.0, {.keep = true}}},
        {"an intro marker before the cue-in is where it starts",
         {.reason = R::play, .entry = with_intro, .defaults = crossfade, .cues = cues},
         {1.0, 175.0, 170.0, {.crossfade = 2.0}}},
        {"an outro marker is the segue and its fade plays out",
         {.reason = R::play, .entry = with_outro, .defaults = crossfade, .cues = cues},
         {1.5, std::nullopt, 160.0, {.keep = true}}},
        {"an own fade-out starts at the segue and ends at the cue-out",
         {.reason = R::play, .entry = plain(6.0), .defaults = crossfade, .cues = cues},
         {1.5, 175.0, 169.0, {.keep = true}}},
        {"a segue at the cue-out overlaps nothing: the end moves the queue on",
         {.reason = R::play, .entry = plain(), .cues = CuePoints{0.01, 174.98, 175.0}},
         {std::nullopt, 175.0, std::nullopt, {.keep = true}}},
        {"looping: no cue points",
         {.reason = R::play, .entry = plain(), .loop = true, .cues = cues},
         {}},
        {"a start at a cue point: no cue points",
         {.reason = R::cue_on_main, .entry = plain(), .cue_position = 42.0, .cues = cues},
         {42.0, std::nullopt, std::nullopt, {}}},
        {"not analysed: from the top to the end", {.reason = R::play, .entry = plain()}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TrackPlan plan = plan_track(r.situation);
        EXPECT_EQ(plan.start.start_at, r.expected.start_at);
        EXPECT_EQ(plan.start.end_at, r.expected.end_at);
        EXPECT_EQ(plan.start.segue_at, r.expected.segue_at);
        // Compares the crossfade and the keep flag together, so a row that expects one also checks
        // the other.
        EXPECT_EQ(plan.exit, r.expected.exit);
    }
    // At a segue the new track starts as the outgoing one planned to leave.
    const MusicStart fading =
        plan_start({.reason = R::segue, .entry = plain(), .outgoing_exit = {.crossfade = 2.0}});
    // The call sets no defaults, so the 2.0 comes from the outgoing exit.
    EXPECT_EQ(fading.crossfade_duration, 2.0);
    EXPECT_FALSE(fading.keep_outgoing);
    const MusicStart kept =
        plan_start({.reason = R::segue, .entry = plain(), .outgoing_exit = {.keep = true}});
    // Keeping the outgoing track replaces the crossfade: it plays on, and the new one starts with
    // no crossfade length.
    EXPECT_EQ(kept.crossfade_duration, 0.0);
    EXPECT_TRUE(kept.keep_outgoing);
}

TEST(TrackStart, OnlyASoundingMainTrackIsTheMainTrack) {
    using Main = MainTrack;
    // The path asked about stays the same and only the main track varies. The flag in Main is true
    // once the track has finished, so a matching path is not enough.
    const struct {
        const char* name;
        std::optional<Main> main;
        bool expected;
    } cases[] = {
        {"nothing on the main output", std::nullopt, false},
        {"the same file sounding", Main{"/music/two.wav", false}, true},
        {"the same file, finished", Main{"/music/two.wav", true}, false},
        {"another file sounding", Main{"/music/one.wav", false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_main_track(c.main, "/music/two.wav"), c.expected);
    }
}

}  // namespace
}  // namespace quorvel
