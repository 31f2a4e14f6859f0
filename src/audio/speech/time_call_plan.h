#pragma once
// The time calls of the main track as a plan: which sentence is due at which position of the
// track, worked out from the track's position, length, pitch, markers and the calls switched on.
// Pure logic without audio; the interface thread plans, the audio thread starts each call at its
// position (AudioEngine::arm_time_call), so the onset does not depend on any timer.
//
// Positions are in the track's own seconds (what MixVoice::played_seconds counts). A countdown
// mark is in the listener's seconds: at a pitch of +12 semitones the file plays twice as fast, so
// "10" falls 20 file seconds before the end.
//
// Thread use: pure functions, any thread.
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

enum class TimeCallKind { intro, end, nothing_queued };

struct TimeCallOptions {
    bool intro_countdown = true;
    bool end_countdown = true;
    bool nothing_queued = true;
    // Seconds before the mark, largest first once planned; marks of 0 or below are left out.
    std::vector<int> intro_marks{10, 5};
    std::vector<int> end_marks{30, 10, 5};
};

// The main track as the plan needs it.
struct TrackView {
    double position = 0.0;  // file seconds heard
    std::optional<double> length;
    double pitch = 0.0;  // semitones
    bool paused = false;
    bool loop = false;
    std::optional<double> intro;
    std::optional<double> outro;
    // Where the next track starts over this one (segues on): while a track is queued, the end
    // countdown counts to it.
    std::optional<double> segue;
    // A track is queued or next, so the end of this one is covered.
    bool next_queued = false;
    // Where the countdowns are counted from: the start of the track or the last seek. The first
    // call of a countdown after it carries the countdown's name ("Intro 10", "30 seconds").
    double counted_from = 0.0;
};

struct PlannedCall {
    TimeCallKind kind = TimeCallKind::end;
    std::string text;
    double at = 0.0;  // file seconds
    // The first call of its countdown, the one that carries its name.
    bool opens = false;
    bool operator==(const PlannedCall&) const = default;
};

// Every call still ahead of the track's position (at or after it), in the order they fall due;
// calls at the same position keep the order intro, end, nothing queued. A looping track has no
// end countdown; a track without an intro marker has no intro countdown.
std::vector<PlannedCall> plan_time_calls(const TimeCallOptions& options, const TrackView& track);

// The calls due at the first position of the plan, joined into one sentence ("30 seconds.
// Nothing queued."), with that position; nothing when the plan is empty.
struct DueCall {
    std::string text;
    double at = 0.0;
    // The listener's seconds until it sounds; nothing while the track is paused.
    std::optional<double> in_seconds;
    // The calls joined, in order.
    std::vector<PlannedCall> calls;
};
std::optional<DueCall> next_due_call(const std::vector<PlannedCall>& plan, const TrackView& track);

// When the microphone reminder is next due, in seconds on the caller's clock: `interval_minutes`
// after the later of the microphone going on and the last reminder; nothing while the microphone
// is off or the interval is not positive.
std::optional<double> next_mic_reminder(bool mic_on, double mic_on_since,
                                        std::optional<double> last_reminder,
                                        double interval_minutes);

// What the end countdown counts to.
enum class EndMark { end, outro, segue };

// "Intro 10", "30 seconds", "Outro in 10", "Segue in 10": the first call of a countdown.
std::string first_countdown_text(TimeCallKind kind, int seconds, EndMark to);

// The time left of a track spoken as a call: "1 minute 5 seconds left", "40 seconds left".
std::string time_left_text(double seconds);
// The time to the segue spoken as a call: "Segue in 1 minute 5 seconds".
std::string segue_in_text(double seconds);

}  // namespace quorvel
