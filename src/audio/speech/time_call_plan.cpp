/*
 * Turns marker positions and countdown marks into a sorted list of sentences, then joins those due
 * first into one call. plan_time_calls places the intro and end countdowns through add_countdown
 * and sorts by position; next_due_call depends on that order. Positions stay in file seconds, and
 * the pitch ratio converts between them and the listener's seconds. The remaining functions time
 * the microphone reminder and word durations. No state is kept between calls.
 */
#include "audio/speech/time_call_plan.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "audio/dsp/resample.h"

namespace quorvel {

namespace {

// Two calls this close together (in file seconds) are due at once.
constexpr double SAME_POSITION = 1e-6;

std::string seconds_text(int seconds) {
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Sorting first matters because std::unique removes only neighbouring duplicates: {5, 10, 0, 10}
// becomes {10, 5}. Largest first also means earliest position first, which add_countdown needs to
// name the right call.
std::vector<int> marks_largest_first(const std::vector<int>& marks) {
    std::vector<int> sorted;
    for (int m : marks)
        if (m > 0) sorted.push_back(m);
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

// One countdown to `target`: the marks that fall within the track, the first one at or after
// the point counted from carrying the countdown's name.
void add_countdown(std::vector<PlannedCall>& plan, TimeCallKind kind, double target, EndMark to,
                   const std::vector<int>& marks, double ratio, const TrackView& track, bool spoken,
                   std::optional<double>& first_at) {
    bool named = false;
    for (int m : marks_largest_first(marks)) {
        // With target 180 and ratio 2, mark 10 lands at 160.
        const double at = target - m * ratio;
        // A mark skipped here does not use up the name: with target 20 and ratio 1, mark 30 falls
        // at -10, so mark 10 opens the countdown.
        if (at < 0.0 || at < track.counted_from) continue;
        const bool first = !named;
        named = true;
        if (first) first_at = at;
        // Checked after the name and first_at are settled, so a mark already passed still counts
        // as the opening one, and first_at is known even with the countdown switched off.
        if (!spoken || at < track.position) continue;
        plan.push_back(
            {kind, first ? first_countdown_text(kind, m, to) : std::to_string(m), at, first});
    }
}

}  // namespace

std::string first_countdown_text(TimeCallKind kind, int seconds, EndMark to) {
    if (kind == TimeCallKind::intro) return "Intro " + std::to_string(seconds);
    if (to == EndMark::outro) return "Outro in " + std::to_string(seconds);
    if (to == EndMark::segue) return "Segue in " + std::to_string(seconds);
    return seconds_text(seconds);
}

std::vector<PlannedCall> plan_time_calls(const TimeCallOptions& options, const TrackView& track) {
    std::vector<PlannedCall> plan;
    const double ratio = semitones_to_ratio(track.pitch);
    std::optional<double> unused;
    if (track.intro && *track.intro > 0.0) {
        add_countdown(plan, TimeCallKind::intro, *track.intro, EndMark::end, options.intro_marks,
                      ratio, track, options.intro_countdown, unused);
    }
    std::optional<double> end = track.outro;
    if (end && track.length && *end >= *track.length) end.reset();
    EndMark to = end ? EndMark::outro : EndMark::end;
    // The segue comes before the outro's fade ends and before the file does.
    if (track.segue && track.next_queued && (!end || *track.segue < *end)) {
        end = track.segue;
        to = EndMark::segue;
    }
    // With no length either, there is no end countdown and no "Nothing queued."
    if (!end) end = track.length;
    if (end && !track.loop) {
        std::optional<double> countdown_start;
        add_countdown(plan, TimeCallKind::end, *end, to, options.end_marks, ratio, track,
                      options.end_countdown, countdown_start);
        if (options.nothing_queued && !track.next_queued && countdown_start &&
            *countdown_start >= track.position) {
            plan.push_back(
                {TimeCallKind::nothing_queued, "Nothing queued.", *countdown_start, true});
        }
    }
    // Stable, so calls at equal positions keep the order they were added in, which is the order
    // they are spoken in.
    std::stable_sort(plan.begin(), plan.end(),
                     [](const PlannedCall& a, const PlannedCall& b) { return a.at < b.at; });
    return plan;
}

std::optional<DueCall> next_due_call(const std::vector<PlannedCall>& plan, const TrackView& track) {
    if (plan.empty()) return std::nullopt;
    DueCall due;
    due.at = plan.front().at;
    for (const PlannedCall& call : plan) {
        // Measured from the first call, not the previous one, so a chain of close calls cannot
        // stretch the group.
        if (call.at - due.at > SAME_POSITION) break;
        if (!due.text.empty()) due.text += due.text.back() == '.' ? " " : ". ";
        due.text += call.text;
        due.calls.push_back(call);
    }
    if (!track.paused) {
        // 20 file seconds at ratio 2 are 10 for the listener; a position already passed gives 0.
        due.in_seconds = std::max(0.0, due.at - track.position) / semitones_to_ratio(track.pitch);
    }
    return due;
}

std::optional<double> next_mic_reminder(bool mic_on, double mic_on_since,
                                        std::optional<double> last_reminder,
                                        double interval_minutes) {
    if (!mic_on || !(interval_minutes > 0.0)) return std::nullopt;
    // A reminder from before the microphone last went on is ignored: on at 400, last reminder at
    // 100, interval 5 minutes gives 700.
    const double from = last_reminder ? std::max(*last_reminder, mic_on_since) : mic_on_since;
    return from + interval_minutes * 60.0;
}

namespace {

// "1 minute 5 seconds", "40 seconds", "0 seconds": whole seconds, rounded up.
std::string duration_text(double seconds) {
    // The small subtraction keeps rounding noise just above a whole second from adding another;
    // 64.2 still becomes 65.
    const long total = seconds > 0.0 ? static_cast<long>(std::ceil(seconds - 1e-9)) : 0;
    const long minutes = total / 60;
    const long rest = total % 60;
    std::string text;
    if (minutes > 0) text = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    if (rest > 0 || minutes == 0) {
        if (!text.empty()) text += ' ';
        text += seconds_text(static_cast<int>(rest));
    }
    return text;
}

}  // namespace

std::string time_left_text(double seconds) {
    return duration_text(seconds) + " left";
}

std::string segue_in_text(double seconds) {
    return "Segue in " + duration_text(seconds);
}

}  // namespace quorvel
