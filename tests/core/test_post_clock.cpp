// The presenter's clock without a clock: posts, the time to the next one, the back-timing of the
// queue as a table, its sentences, lengths typed by hand and the tracks closest to a length.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/post_clock.h"

namespace quorvel {
namespace {

// Seconds since midnight, with no wrap at the end of the day: at(24, 0) is 86400, so a time on the
// next day still compares as later than one today.
constexpr double at(int h, int m, double s = 0.0) {
    return h * 3600.0 + m * 60.0 + s;
}

TEST(PostClock, PostsAreMinutesPastTheHourAndTheNextOneComesAfterNow) {
    // The expected lists are sorted and free of duplicates, and hold only whole minutes from 0 to
    // 59. A bad entry is dropped without spoiling its neighbours, "7.5" is not cut down to 7, and
    // empty text yields the top of the hour.
    const std::pair<const char*, std::vector<int>> lists[] = {
        {"0,30", {0, 30}}, {":00, :30", {0, 30}},   {"30, 0, 30", {0, 30}},
        {"", {0}},         {"60, x, -5, 15", {15}}, {"7.5, 45", {45}},
    };
    for (const auto& [text, minutes] : lists) EXPECT_EQ(parse_posts(text), minutes) << text;
    // Call marks are seconds before a post, so 120 is allowed. They come back largest first, the
    // order in which a countdown reaches them, without zero, negatives or words.
    EXPECT_EQ(parse_call_marks("30, 120,x,0,30,-5"), (std::vector<int>{120, 30}));

    struct Case {
        std::vector<int> minutes;
        double now;
        Post expected;
    };
    // The expected time is not folded back to midnight: from 23:50 the next post is at 86400,
    // which keeps the difference from now at a positive 600 seconds.
    const Case cases[] = {
        {{0, 30}, at(14, 10), {at(14, 30), 30}},
        {{0, 30}, at(14, 30), {at(15, 0), 0}},  // a post exactly now is past
        {{0, 30}, at(14, 45, 30), {at(15, 0), 0}},
        {{15}, at(14, 20), {at(15, 15), 15}},
        {{0}, at(23, 50), {at(24, 0), 0}},  // the next day's first
    };
    for (const Case& c : cases) {
        const Post p = next_post(c.minutes, c.now);
        EXPECT_EQ(p.at, c.expected.at) << c.now;
        EXPECT_EQ(p.minute, c.expected.minute) << c.now;
    }
}

TEST(PostClock, SentencesAndCalls) {
    const Post hour{at(15, 0), 0};
    const Post half{at(14, 30), 30};
    EXPECT_EQ(time_to_post_sentence(hour, at(14, 57, 50)),
              "Top of the hour in 2 minutes 10 seconds.");
    EXPECT_EQ(time_to_post_sentence(half, at(14, 26)), "The 14:30 post in 4 minutes.");
    // With 0.8 seconds left the sentence still says 1 second, not 0.
    EXPECT_EQ(time_to_post_sentence(hour, at(14, 59, 59.2)), "Top of the hour in 1 second.");
    // The last argument decides whether the call names the post or gives only the time left.
    EXPECT_EQ(post_call_text(hour, 120, true), "Top of the hour in 2 minutes");
    EXPECT_EQ(post_call_text(hour, 30, false), "in 30 seconds");
    EXPECT_EQ(post_call_text(half, 60, true), "The 14:30 post in 1 minute");
    EXPECT_EQ(margin_words(90), "1 minute 30");
    // The sign is dropped here; whether it is under or over is worded by back_time_sentence.
    EXPECT_EQ(margin_words(-120.2), "2 minutes");
    EXPECT_EQ(margin_words(40.4), "40 seconds");
    EXPECT_EQ(clock_text(at(14, 58, 30.7)), "14:58:30");
    // Only the displayed text wraps at midnight: 86405 seconds reads as five past zero.
    EXPECT_EQ(clock_text(at(24, 0, 5)), "00:00:05");
}

TEST(PostClock, BackTimingAddsTheMainTrackAndTheQueueAsTheyWillPlay) {
    const auto Q = [](std::optional<double> length, double start = 0.0,
                      std::optional<double> end = std::nullopt,
                      std::optional<double> segue = std::nullopt) {
        return BackTimeInput::Queued{length, start, end, segue};
    };
    const auto main = [](double position, double end) {
        BackTimeInput in;
        in.playing = true;
        in.position = position;
        in.end = end;
        return in;
    };
    struct Case {
        const char* name;
        BackTimeInput input;
        double seconds;
        int unknown;
    };
    BackTimeInput pitched = main(60, 240);
    pitched.rate = 2.0;  // +12 semitones
    BackTimeInput segues = main(60, 240);
    segues.segue = 230;
    // The playing track gives 230 - 60 = 170, the first queued one 190 - 1 = 189, and the last 178
    // - 0.5 = 177.5, since nothing follows it to segue into.
    segues.queued = {Q(200.0, 1.0, 198.0, 190.0), Q(180.0, 0.5, 178.0, 170.0)};
    BackTimeInput unknown = main(60, 240);
    unknown.queued = {Q(std::nullopt), Q(100.0)};
    // Copied with its queue and segue still set, so the expected 180 shows that the flag overrides
    // both: the track runs to 240.
    BackTimeInput stop_after = segues;
    stop_after.stop_after = true;
    BackTimeInput alone = segues;
    alone.queued.clear();
    BackTimeInput queue_only;
    // The last track's segue at 90 is ignored, so it counts its full 100 seconds.
    queue_only.queued = {Q(200.0), Q(100.0, 0.0, std::nullopt, 90.0)};
    BackTimeInput not_open;
    // Playing with no end set adds no seconds but raises the unknown count to 1.
    not_open.playing = true;
    not_open.queued = {Q(100.0)};
    const Case cases[] = {
        {"the main track's time left", main(60, 240), 180, 0},
        {"at its pitch", pitched, 90, 0},
        {"segues: each to its segue, the last to its cue-out", segues, 170 + 189 + 177.5, 0},
        {"a length not known yet counts as nothing, and is said", unknown, 180 + 100, 1},
        {"stop after this track: the queue does not count", stop_after, 180, 0},
        {"nothing after it: no segue, to its end", alone, 180, 0},
        {"nothing playing: the queue as if started now", queue_only, 300, 0},
        {"the playing track's length not known yet", not_open, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackTime t = back_time(c.input);
        EXPECT_DOUBLE_EQ(t.seconds, c.seconds);
        EXPECT_EQ(t.unknown, c.unknown);
    }
}

TEST(PostClock, BackTimingSentences) {
    const Post hour{at(15, 0), 0};
    const Post half{at(14, 30), 30};
    const double now = at(14, 40);
    EXPECT_EQ(back_time_sentence({1110}, true, now, hour),
              "Queue ends at 14:58:30, 1 minute 30 under the hour.");
    EXPECT_EQ(back_time_sentence({1245}, true, now, hour),
              "Queue ends at 15:00:45, 45 seconds over the hour.");
    // A fifth of a second past the post still counts as on the hour.
    EXPECT_EQ(back_time_sentence({1200.2}, true, now, hour),
              "Queue ends at 15:00:00, on the hour.");
    // The second field is the count of unknown lengths, which turns the end time into an earliest
    // one.
    EXPECT_EQ(back_time_sentence({1110, 2}, true, now, hour),
              "Queue ends at 14:58:30 or later: 2 tracks of unknown length. 1 minute 30 under "
              "the hour.");
    EXPECT_EQ(back_time_sentence({120}, true, at(14, 20), half),
              "Queue ends at 14:22:00, 8 minutes under the 14:30 post.");
    EXPECT_EQ(back_time_sentence({}, false, now, hour), "Nothing is playing or queued.");
}

TEST(PostClock, LengthsTypedByHandAndTheTracksClosestToOne) {
    // An empty optional means the text is refused. Seconds after a colon must stay below 60,
    // though a bare "200" may exceed it, and a length of zero is no length.
    const std::pair<const char*, std::optional<double>> typed[] = {
        {"3:20", 200.0}, {"200", 200.0},    {"1:02:05", 3725.0}, {" 3 : 20 ", 200.0},
        {"2.5", 2.5},    {"3:75", {}},      {"abc", {}},         {"", {}},
        {"-3", {}},      {"3:", {}},        {":20", {}},         {"0", {}},
        {"1:2:3:4", {}}, {"3:20.5", 200.5},
    };
    for (const auto& [text, seconds] : typed) EXPECT_EQ(parse_length(text), seconds) << text;

    // The unknown length keeps its place, because results refer to positions in this list. The
    // limit of 4 leaves out 180, the furthest away.
    const std::vector<std::optional<double>> lengths = {180.0, std::nullopt, 200.0,
                                                        210.0, 190.0,        199.0};
    const auto found = closest_lengths(lengths, 200.0, 4);
    std::vector<std::size_t> order;
    for (const auto& c : found) order.push_back(c.index);
    // 200 exactly, 199, then 210 and 190 ten seconds off in the order they were given.
    EXPECT_EQ(order, (std::vector<std::size_t>{2, 5, 3, 4}));
    // An unknown length is never offered, even when the limit leaves room.
    EXPECT_TRUE(closest_lengths({std::nullopt}, 200.0, 5).empty());
}

}  // namespace
}  // namespace quorvel
