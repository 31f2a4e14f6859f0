/*
 * Turns clock arithmetic on seconds since local midnight into posts, queue end times and short
 * English phrases, keeping no state between calls. Text settings are parsed into sorted minute or
 * second lists; the minute list picks the next post, and that post then feeds the sentence
 * builders. Back-timing runs in two steps: the queue is first summed into seconds and a count of
 * unknown lengths, then that sum is compared with a post to word the margin. The current time is
 * passed in by the caller, so the same arguments give the same result.
 */
#include "core/post_clock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <sstream>

namespace quorvel {

namespace {

constexpr double DAY = 86400.0;
constexpr double HOUR = 3600.0;

std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// Wraps at the day's end, so a post at 88200 reads "00:30" rather than "24:30". Seconds are
// dropped, not rounded.
std::string hh_mm(double at) {
    const auto minutes = static_cast<long>(std::floor(std::fmod(at, DAY) / 60.0));
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld", minutes / 60, minutes % 60);
    return text;
}

// An empty string counts as not all digits, so callers need no separate check before converting.
bool all_digits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::vector<int> parse_posts(const std::string& text) {
    std::vector<int> minutes;
    std::string token;
    std::istringstream in(text);
    while (std::getline(in, token, ',')) {
        token.erase(std::remove_if(token.begin(), token.end(),
                                   [](unsigned char c) { return std::isspace(c); }),
                    token.end());
        // Just one leading colon is removed, so ":30" is read as 30 while "::30" still fails the
        // digit test.
        if (!token.empty() && token.front() == ':') token.erase(0, 1);
        // The length limit comes before the conversion, so a long run of digits is skipped here
        // and never reaches stoi, which would throw on overflow.
        if (!all_digits(token) || token.size() > 2) continue;
        const int m = std::stoi(token);
        if (m >= 0 && m <= 59) minutes.push_back(m);
    }
    std::sort(minutes.begin(), minutes.end());
    minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
    // Callers therefore get at least one minute back, even from empty or wholly unusable text.
    if (minutes.empty()) minutes.push_back(0);
    return minutes;
}

std::vector<int> parse_call_marks(const std::string& text) {
    std::vector<int> marks;
    std::string token;
    std::istringstream in(text);
    while (std::getline(in, token, ',')) {
        token.erase(std::remove_if(token.begin(), token.end(),
                                   [](unsigned char c) { return std::isspace(c); }),
                    token.end());
        // Five digits cap a mark at 99999, which keeps stoi within range.
        if (!all_digits(token) || token.size() > 5) continue;
        const int s = std::stoi(token);
        if (s > 0) marks.push_back(s);
    }
    // Sorting must come first, since unique only drops equal neighbours.
    std::sort(marks.begin(), marks.end(), std::greater<>());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    return marks;
}

// The minutes must be in ascending order, as parse_posts leaves them, because the first one later
// than now wins. With 0 and 30 at 14:30:30 (52230), the hour starts at 50400, both 50400 and 52200
// have passed, and the result is 54000, minute 0.
Post next_post(const std::vector<int>& minutes, double now) {
    const std::vector<int> posts = minutes.empty() ? std::vector<int>{0} : minutes;
    const double hour = std::floor(now / HOUR) * HOUR;
    for (int m : posts) {
        const double at = hour + m * 60.0;
        if (at > now) return Post{at, m};
    }
    return Post{hour + HOUR + posts.front() * 60.0, posts.front()};
}

std::string post_name(const Post& post) {
    if (post.minute == 0) return "the hour";
    return "the " + hh_mm(post.at) + " post";
}

std::string duration_words(double seconds) {
    // The tiny subtraction stops floating-point noise from adding a second: 130.0000000001 stays
    // 130, while 129.2 rounds up to 130. Negative time becomes 0.
    const long total = seconds > 0.0 ? static_cast<long>(std::ceil(seconds - 1e-9)) : 0;
    const long minutes = total / 60;
    const long rest = total % 60;
    if (minutes == 0) return plural(rest, " second", " seconds");
    std::string text = plural(minutes, " minute", " minutes");
    if (rest > 0) text += " " + plural(rest, " second", " seconds");
    return text;
}

std::string margin_words(double seconds) {
    // The sign is dropped here, so the caller has to say under or over. Rounding is to the nearest
    // second, unlike the countdown wording: 89.6 gives "1 minute 30".
    const long total = std::lround(std::fabs(seconds));
    const long minutes = total / 60;
    const long rest = total % 60;
    if (minutes == 0) return plural(rest, " second", " seconds");
    std::string text = plural(minutes, " minute", " minutes");
    if (rest > 0) text += " " + std::to_string(rest);
    return text;
}

std::string clock_text(double at) {
    double day = std::fmod(at, DAY);
    // fmod keeps the sign of its input, so a time before midnight is moved up into the day: -30
    // becomes 86370, "23:59:30".
    if (day < 0) day += DAY;
    const auto total = static_cast<long>(std::floor(day));
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", total / 3600, (total / 60) % 60,
                  total % 60);
    return text;
}

std::string time_to_post_sentence(const Post& post, double now) {
    const std::string in = duration_words(post.at - now);
    if (post.minute == 0) return "Top of the hour in " + in + ".";
    return "The " + hh_mm(post.at) + " post in " + in + ".";
}

std::string post_call_text(const Post& post, int seconds_before, bool first) {
    const std::string in = "in " + duration_words(seconds_before);
    if (!first) return in;
    if (post.minute == 0) return "Top of the hour " + in;
    return "The " + hh_mm(post.at) + " post " + in;
}

BackTime back_time(const BackTimeInput& in) {
    BackTime out;
    // A segue only shortens the main track when something follows it; otherwise the track runs to
    // its end.
    const bool goes_on = !in.stop_after && !in.queued.empty();
    if (in.playing) {
        if (!in.end) {
            out.main_unknown = true;
            ++out.unknown;
        } else {
            double until = *in.end;
            if (goes_on && in.segue && *in.segue < until) until = *in.segue;
            // Playing time is file time divided by rate: at position 100 with a segue at 190 and
            // rate 1.25, 72 seconds remain. A rate of zero or less is taken as 1, which avoids
            // dividing by zero.
            const double rate = in.rate > 0.0 ? in.rate : 1.0;
            out.seconds += std::max(0.0, until - in.position) / rate;
        }
        // Reached for an unknown end too, so the queue is left out whenever the playing track is
        // the stopping point. With nothing playing, stop_after has no effect and the queue is
        // summed.
        if (in.stop_after) return out;
    }
    for (std::size_t i = 0; i < in.queued.size(); ++i) {
        const auto& q = in.queued[i];
        if (!q.length) {
            ++out.unknown;
            continue;
        }
        // A cue-out past the file's length is cut back to the length.
        double until = q.end ? std::min(*q.end, *q.length) : *q.length;
        // Last means last in the list, so a track still ends at its segue when the one after it
        // has an unknown length.
        const bool last = i + 1 == in.queued.size();
        if (!last && q.segue && *q.segue < until) until = *q.segue;
        out.seconds += std::max(0.0, until - q.start);
    }
    return out;
}

std::string back_time_sentence(const BackTime& timing, bool anything, double now,
                               const Post& post) {
    if (!anything) return "Nothing is playing or queued.";
    const double ends = now + timing.seconds;
    std::string sentence = "Queue ends at " + clock_text(ends);
    if (timing.unknown > 0) {
        sentence +=
            " or later: " + plural(timing.unknown, " track", " tracks") + " of unknown length. ";
    } else {
        sentence += ", ";
    }
    const double under = post.at - ends;
    const std::string name = post_name(post);
    std::string margin;
    // Half a second is also where margin_words starts rounding up to 1, so a margin of "0 seconds"
    // is never spoken.
    if (std::fabs(under) < 0.5) {
        margin = "on " + name;
    } else {
        margin = margin_words(under) + (under > 0 ? " under " : " over ") + name;
    }
    // The unknown-length wording ends with a full stop, so the margin opens a new sentence. Only
    // "on" changes; a leading digit is left as it is.
    if (timing.unknown > 0) margin[0] = static_cast<char>(std::toupper(margin[0]));
    return sentence + margin + ".";
}

std::optional<double> parse_length(const std::string& text) {
    std::string s;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) s += c;
    if (s.empty()) return std::nullopt;
    std::vector<std::string> parts;
    std::istringstream in(s);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    // getline yields no empty part after a final colon, so "3:" would pass as 3 without the check
    // on the last character.
    if (parts.empty() || parts.size() > 3 || s.back() == ':') return std::nullopt;
    double total = 0.0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        const bool last = i + 1 == parts.size();
        if (p.empty()) return std::nullopt;
        std::size_t used = 0;
        double value = 0.0;
        try {
            value = std::stod(p, &used);
        } catch (...) {
            return std::nullopt;
        }
        // stod stops at the first character it can't use and also accepts "inf" and "nan";
        // comparing the used count and testing for finiteness turns these away.
        if (used != p.size() || value < 0.0 || !std::isfinite(value)) return std::nullopt;
        if (!last && (!all_digits(p))) return std::nullopt;
        // The leading part may exceed 59, so "200" and "90:00" are accepted, but "1:75" is not.
        if (i > 0 && value >= 60.0) return std::nullopt;
        // Each step moves the earlier parts up one unit: "1:02:05" goes 1, 62, 3725.
        total = total * 60.0 + value;
    }
    if (!(total > 0.0)) return std::nullopt;
    return total;
}

std::vector<LengthCandidate> closest_lengths(const std::vector<std::optional<double>>& lengths,
                                             double target, std::size_t count) {
    std::vector<LengthCandidate> known;
    // The index is stored before sorting, so a result still points into the caller's list after
    // unknown lengths are dropped.
    for (std::size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) known.push_back({i, *lengths[i]});
    std::stable_sort(known.begin(), known.end(),
                     [target](const LengthCandidate& a, const LengthCandidate& b) {
                         return std::fabs(a.length - target) < std::fabs(b.length - target);
                     });
    if (known.size() > count) known.resize(count);
    return known;
}

}  // namespace quorvel
