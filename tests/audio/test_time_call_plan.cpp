// The plan of time calls: which sentence falls due where, as a table of track states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/speech/time_call_plan.h"

namespace quorvel {
namespace {

using Calls = std::vector<std::pair<std::string, double>>;

// One row of the table: the plan made from options and track must equal expected in text, position
// and order. The name is printed when a row fails.
struct PlanCase {
    const char* name;
    TrackView track;
    TimeCallOptions options;
    Calls expected;  // text and file position, in order
};

// Sets just length and position; everything else keeps its default, so a row states only what
// matters to it.
TrackView track_of(double length, double position = 0.0) {
    TrackView t;
    t.length = length;
    t.position = position;
    return t;
}

// Changes a copy and returns it, so a row can adjust a track in place inside the initializer list.
template <typename F>
TrackView with(TrackView t, F change) {
    change(t);
    return t;
}

// Leaves the end countdown as the single source of calls, with its default marks, which the rows
// show as 30, 10 and 5.
TimeCallOptions only_end() {
    TimeCallOptions o;
    o.intro_countdown = false;
    o.nothing_queued = false;
    return o;
}

// A call's position is the countdown's end minus the mark times the playing speed. For a 100
// second track, pitch 12 doubles the speed and puts the 30 mark at 100 - 60 = 40; pitch -12 halves
// it, giving 100 - 15 = 85. The first call of a countdown carries the name and later ones are bare
// numbers. A track merely at 31 gets a bare "5", since its countdown opened at 10, while one
// counted from 20 opens with "10 seconds" at 30.
const std::vector<PlanCase>& plan_cases() {
    static const std::vector<PlanCase> cases = {
        {"end countdown from the start",
         with(track_of(40.0), [](TrackView& t) { t.next_queued = true; }),
         {},
         {{"30 seconds", 10.0}, {"10", 30.0}, {"5", 35.0}}},
        {"nothing queued joins the first end call",
         track_of(40.0),
         {},
         {{"30 seconds", 10.0}, {"Nothing queued.", 10.0}, {"10", 30.0}, {"5", 35.0}}},
        {"calls already passed are not planned", track_of(40.0, 31.0), only_end(), {{"5", 35.0}}},
        {"a call exactly at the position is still due",
         track_of(40.0, 30.0),
         only_end(),
         {{"10", 30.0}, {"5", 35.0}}},
        {"after a seek the first call ahead carries the name",
         with(track_of(40.0, 20.0), [](TrackView& t) { t.counted_from = 20.0; }),
         only_end(),
         {{"10 seconds", 30.0}, {"5", 35.0}}},
        {"nothing queued only when the countdown starts after the seek point",
         with(track_of(40.0, 20.0), [](TrackView& t) { t.counted_from = 20.0; }),
         {},
         {{"10 seconds", 30.0}, {"Nothing queued.", 30.0}, {"5", 35.0}}},
        {"a pitch up brings the marks further from the end",
         with(track_of(100.0), [](TrackView& t) { t.pitch = 12.0; }),
         only_end(),
         {{"30 seconds", 40.0}, {"10", 80.0}, {"5", 90.0}}},
        {"a pitch down brings them closer",
         with(track_of(100.0), [](TrackView& t) { t.pitch = -12.0; }),
         only_end(),
         {{"30 seconds", 85.0}, {"10", 95.0}, {"5", 97.5}}},
        {"an outro marker ends the countdown there",
         with(track_of(60.0), [](TrackView& t) { t.outro = 50.0; }),
         only_end(),
         {{"Outro in 30", 20.0}, {"10", 40.0}, {"5", 45.0}}},
        {"with a track queued, the countdown counts to the segue",
         with(track_of(60.0),
              [](TrackView& t) {
                  // Segue and outro are both set to show which wins: with a track queued the
                  // countdown ends at 45, so the marks fall at 15, 35 and 40 and the outro at 50
                  // plays no part.
                  t.segue = 45.0;
                  t.outro = 50.0;
                  t.next_queued = true;
              }),
         only_end(),
         {{"Segue in 30", 15.0}, {"10", 35.0}, {"5", 40.0}}},
        {"with nothing queued there is no segue: to the end",
         with(track_of(60.0), [](TrackView& t) { t.segue = 45.0; }),
         only_end(),
         {{"30 seconds", 30.0}, {"10", 50.0}, {"5", 55.0}}},
        {"an outro marker at or past the end counts as none",
         with(track_of(40.0), [](TrackView& t) { t.outro = 40.0; }),
         only_end(),
         {{"30 seconds", 10.0}, {"10", 30.0}, {"5", 35.0}}},
        {"a mark before the start is left out and the next one is named",
         track_of(20.0),
         only_end(),
         {{"10 seconds", 10.0}, {"5", 15.0}}},
        {"intro countdown ends on the intro marker",
         with(track_of(200.0),
              [](TrackView& t) {
                  // The intro marks 10 and 5 count back from 25, giving 15 and 20. The end
                  // countdown then opens anew with its own named call at 170.
                  t.intro = 25.0;
                  // Keeps "Nothing queued." out of the plan, as the default options would add it
                  // at 170.
                  t.next_queued = true;
              }),
         {},
         {{"Intro 10", 15.0}, {"5", 20.0}, {"30 seconds", 170.0}, {"10", 190.0}, {"5", 195.0}}},
        {"an intro marker too early for the first mark",
         with(track_of(200.0), [](TrackView& t) { t.intro = 7.0; }),
         [] {
             // Leaves the intro countdown alone. With the marker at 7, the 10 mark would fall at
             // -3 and is dropped, so the 5 mark at 2 becomes the first and takes the name.
             TimeCallOptions o;
             o.end_countdown = false;
             o.nothing_queued = false;
             return o;
         }(),
         {{"Intro 5", 2.0}}},
        {"no intro marker, no intro countdown",
         track_of(20.0),
         [] {
             // The same options as the row above, but the track has no intro marker, so the plan
             // is empty.
             TimeCallOptions o;
             o.end_countdown = false;
             o.nothing_queued = false;
             return o;
         }(),
         {}},
        {"a looping track has no end",
         with(track_of(40.0), [](TrackView& t) { t.loop = true; }),
         {},
         {}},
        {"length not known yet", TrackView{}, {}, {}},
        {"end countdown off still says nothing queued where it would start",
         track_of(40.0),
         [] {
             // The sentence keeps its place without the countdown: 40 - 30 = 10, where the first
             // end call would have been.
             TimeCallOptions o;
             o.end_countdown = false;
             return o;
         }(),
         {{"Nothing queued.", 10.0}}},
        {"marks of our own, unsorted, with a duplicate and a zero",
         track_of(100.0),
         [] {
             TimeCallOptions o = only_end();
             // The marks come out largest first, the zero is dropped and the repeated 5 is called
             // once: 100 - 60 = 40, then 95 and 99.
             o.end_marks = {5, 60, 0, 5, 1};
             return o;
         }(),
         {{"60 seconds", 40.0}, {"5", 95.0}, {"1", 99.0}}},
    };
    return cases;
}

TEST(TimeCallPlan, CallsAndPositionsForEachTrackState) {
    for (const PlanCase& c : plan_cases()) {
        Calls got;
        std::vector<std::string> opening;
        // Gathers the plan in the order given, so a wrong order fails as well as a wrong text or
        // position.
        for (const PlannedCall& call : plan_time_calls(c.options, c.track)) {
            got.emplace_back(call.text, call.at);
            if (call.opens) opening.push_back(call.text);
        }
        EXPECT_EQ(got, c.expected) << c.name;
        // The calls that open a countdown are the named ones and "Nothing queued.".
        std::vector<std::string> named;
        for (const auto& [text, at] : c.expected) {
            // Text of digits alone, such as "10", continues a countdown; "10 seconds" or "Intro
            // 10" has other characters and so must be marked as opening one.
            const bool number = text.find_first_not_of("0123456789") == std::string::npos;
            if (!number) named.push_back(text);
        }
        EXPECT_EQ(opening, named) << c.name;
    }
}

TEST(TimeCallPlan, DueCallJoinsCallsAtOnePositionAndFollowsPitchAndPause) {
    struct Case {
        const char* name;
        TrackView track;
        std::string text;
        double at;
        // Listener seconds until the call, not file seconds; nullopt when playback is paused and
        // no time can be given.
        std::optional<double> in_seconds;
    };
    // In the first row the call is at 10 and the track at 4, so 6 seconds remain. In the second,
    // pitch 12 puts the 5 mark at 40 - 10 = 30; the 6 file seconds from 24 pass in 3. In the
    // third, the position is still known although the time is not.
    const std::vector<Case> cases = {
        {"joined at the countdown start", track_of(40.0, 4.0), "30 seconds. Nothing queued.", 10.0,
         6.0},
        {"pitch up: listener seconds shrink",
         with(track_of(40.0, 24.0), [](TrackView& t) { t.pitch = 12.0; }), "5", 30.0, 3.0},
        {"paused: due nowhere in time",
         with(track_of(40.0, 32.0), [](TrackView& t) { t.paused = true; }), "5", 35.0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto plan = plan_time_calls({}, c.track);
        const auto due = next_due_call(plan, c.track);
        // Has to stop the test, because due is dereferenced next.
        ASSERT_TRUE(due) << c.name;
        EXPECT_EQ(due->text, c.text) << c.name;
        EXPECT_DOUBLE_EQ(due->at, c.at) << c.name;
        // Once both sides are known to agree on having a value, checking the expected one is
        // enough before dereferencing both.
        ASSERT_EQ(due->in_seconds.has_value(), c.in_seconds.has_value()) << c.name;
        if (c.in_seconds) {
            EXPECT_NEAR(*due->in_seconds, *c.in_seconds, 1e-9) << c.name;
        }
    }
    // An empty plan has no due call, whatever the track.
    EXPECT_FALSE(next_due_call({}, track_of(40.0)));
}

// The interval is in minutes and the times in seconds: switched on at 100 with 5 minutes gives 100
// + 300 = 400, and a last reminder at 400 moves the next to 700.
TEST(TimeCallPlan, MicrophoneReminderCountsFromTheLaterOfSwitchOnAndLastReminder) {
    EXPECT_EQ(next_mic_reminder(true, 100.0, std::nullopt, 5.0), 400.0);
    EXPECT_EQ(next_mic_reminder(true, 100.0, 400.0, 5.0), 700.0);
    // Switched off and on again after the last reminder: counted from the switch.
    EXPECT_EQ(next_mic_reminder(true, 500.0, 400.0, 2.0), 620.0);
    // A microphone that is off, or an interval of zero, gives no reminder at all.
    EXPECT_EQ(next_mic_reminder(false, 100.0, std::nullopt, 5.0), std::nullopt);
    EXPECT_EQ(next_mic_reminder(true, 100.0, std::nullopt, 0.0), std::nullopt);
}

// Part seconds round up, so 40.2 reads as 41, and times below zero read as 0. A zero seconds part
// is left out after whole minutes, and a count of one takes the singular.
TEST(TimeCallPlan, TimeLeftText) {
    const std::vector<std::pair<double, std::string>> cases = {
        {65.0, "1 minute 5 seconds left"}, {40.2, "41 seconds left"},
        {120.0, "2 minutes left"},         {1.0, "1 second left"},
        {0.0, "0 seconds left"},           {-3.0, "0 seconds left"},
        {61.0, "1 minute 1 second left"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
    // The segue text words and rounds its time the same way: 9.2 becomes 10 seconds.
    EXPECT_EQ(segue_in_text(65.0), "Segue in 1 minute 5 seconds");
    EXPECT_EQ(segue_in_text(9.2), "Segue in 10 seconds");
}

}  // namespace
}  // namespace quorvel
