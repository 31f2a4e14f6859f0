#pragma once
// The presenter's clock as plain values and pure functions: the posts of the hour (the top of the
// hour, and any other minutes past it, such as the half hour for news), the time to the next one,
// the queue's back-timing against it, the tracks whose length best fills a gap, and the sentences
// that say them. Times of day are seconds since local midnight. Any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// Minutes past the hour from "0, 30" or ":00,:30": whole minutes 0 to 59, in order, each once;
// anything else is left out. An empty list means the top of the hour alone.
std::vector<int> parse_posts(const std::string& text);

// "120,30": seconds before a post, largest first, each once; anything that is not a positive
// whole number is left out.
std::vector<int> parse_call_marks(const std::string& text);

struct Post {
    double at = 0.0;  // seconds since local midnight (may pass 86400: the next day)
    int minute = 0;   // past the hour
};

// The first post after `now` (a post exactly at `now` is the next hour's).
Post next_post(const std::vector<int>& minutes, double now);

// "the hour" for the top of the hour, "the 14:30 post" for another.
std::string post_name(const Post& post);

// "2 minutes 10 seconds", "1 minute", "40 seconds", "0 seconds": whole seconds, rounded up.
std::string duration_words(double seconds);
// "1 minute 30", "2 minutes", "40 seconds": how far over or under, the way a presenter says it.
std::string margin_words(double seconds);
// "14:58:30": the time of day, 24-hour.
std::string clock_text(double seconds_since_midnight);

// "Top of the hour in 2 minutes 10 seconds." / "The 14:30 post in 4 minutes."
std::string time_to_post_sentence(const Post& post, double now);
// The post's time call in the headphones: "Top of the hour in 2 minutes" for the first of a
// countdown, "in 30 seconds" after it.
std::string post_call_text(const Post& post, int seconds_before, bool first);

// What the back-timing adds up.
struct BackTimeInput {
    bool playing = false;  // a main track is on (paused counts: as if it went on now)
    double position = 0.0;
    std::optional<double> end;    // where the main track ends (its cue-out or its length)
    std::optional<double> segue;  // its segue point, when segues are on
    double rate = 1.0;            // how fast it plays at its pitch
    bool stop_after = false;      // the queue does not go on after it
    // The queued tracks in playing order (next queue first), each as it would start: its file's
    // length (nothing while not known), where it starts, where it ends when that is before its
    // length (a cue-out), and where the next one starts over it (a segue).
    struct Queued {
        std::optional<double> length;
        double start = 0.0;
        std::optional<double> end;
        std::optional<double> segue;
    };
    std::vector<Queued> queued;
};

struct BackTime {
    double seconds = 0.0;  // from now until the queue ends
    int unknown = 0;       // tracks counted as nothing because their length is not known yet
    bool main_unknown = false;
};

// The main track's time left (to its segue when the next one starts there), then each queued
// track's from its start to its segue, the last one to its end. New tracks start at a pitch of
// 0. A track of unknown length counts as nothing and is counted.
BackTime back_time(const BackTimeInput& input);

// "Queue ends at 14:58:30, 1 minute 30 under the hour." (with "or later: 2 tracks of unknown
// length" when some are not known), "Nothing is playing or queued."
std::string back_time_sentence(const BackTime& timing, bool anything, double now, const Post& post);

// "3:20", "200", "1:02:05": a length in seconds; nothing for anything else.
std::optional<double> parse_length(const std::string& text);

struct LengthCandidate {
    std::size_t index = 0;  // into the lengths given
    double length = 0.0;
};
// The `count` lengths closest to `target`, closest first (ties in the order given); unknown ones
// are left out.
std::vector<LengthCandidate> closest_lengths(const std::vector<std::optional<double>>& lengths,
                                             double target, std::size_t count);

}  // namespace quorvel
