#pragma once
// Where a track's sound begins and ends, and where the next track may start over its ending:
// found from the track's level over time, relative to its own integrated loudness, so that a
// quiet recording and a loud master are cut alike. Plain values and pure functions: any thread.
//
// A slice counts as sound when its loudness or its plain energy reaches a level, so that sound
// the loudness weighting hardly hears (a steady level, the deepest bass) is never cut; talk is
// told by its loudness alone.
//
// The rules, in LU below the track's integrated loudness (100 ms windows, 10 ms apart):
// - cue-in and cue-out: the first and last sound that reaches CUE_LU, never quieter than
//   CUE_FLOOR_LUFS; an ambient intro 40 LU down is still sound.
// - a silence of HIDDEN_GAP_SECONDS or more in the second half of the sound ends the track there
//   (a hidden track after minutes of silence is not played into the next song).
// - segue: where the level falls for the last time below SEGUE_LU. A tail after it longer than
//   LONG_TAIL_SECONDS is a quiet ending, not a fade: measured again at LONG_TAIL_SEGUE_LU, and
//   if that is still as long, the whole ending plays.
// - a tail shorter than SHORT_TAIL_SECONDS is the decay of the last sound, not a fade: the segue
//   waits until it has fallen below SHORT_TAIL_SEGUE_LU, so a last word is heard to its end.
// - a tail that falls to near silence (TALK_DIP_LU) and rises again (TALK_RISE_LU) holds talk or
//   a pause in the music: the segue is the cue-out, and nothing of it is covered.
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct CuePoints {
    double cue_in = 0.0;   // seconds of the file where the sound begins
    double segue = 0.0;    // where the next track may start
    double cue_out = 0.0;  // where the sound ends
    bool operator==(const CuePoints&) const = default;
};

inline constexpr double CUE_LU = -48.0;
inline constexpr double CUE_FLOOR_LUFS = -70.0;
inline constexpr double SEGUE_LU = -8.0;
inline constexpr double LONG_TAIL_SECONDS = 15.0;
inline constexpr double LONG_TAIL_SEGUE_LU = -20.0;
inline constexpr double SHORT_TAIL_SECONDS = 1.0;
inline constexpr double SHORT_TAIL_SEGUE_LU = -20.0;
inline constexpr double TALK_DIP_LU = -36.0;
inline constexpr double TALK_RISE_LU = -20.0;
inline constexpr double HIDDEN_GAP_SECONDS = 10.0;
// The windows the level is judged in, and how far apart they are.
inline constexpr double CUE_WINDOW_SECONDS = 0.1;
inline constexpr double CUE_SLICE_SECONDS = 0.01;

// The level of a file over time, slice by slice of `slice_seconds`: the K-weighted mean square
// (the channels summed, as loudness is measured) and the plain mean square summed the same way
// (may be empty: then none).
struct LevelTrace {
    double slice_seconds = CUE_SLICE_SECONDS;
    std::vector<float> energy;
    std::vector<float> plain;
};

// The cue points of a file with the given trace and integrated loudness; nothing for silence,
// a sound shorter than one window, or a loudness that is not a number.
std::optional<CuePoints> find_cue_points(const LevelTrace& trace, double integrated_lufs);

// The Song Information line: "Cue-in: 00:01.52. Segue: 02:58.30. Cue-out: 03:01.02.", "Cue
// points: not measured yet." before the analysis, "Cue points: none, the file is silent." after
// one that found none.
std::string cue_information(const std::optional<CuePoints>& cues, bool analysed);

// "1.52 s": seconds with two decimals, as the command line prints them.
std::string cue_seconds_text(double seconds);
// "00:01.52", "03:05.20": minutes and seconds with hundredths, as the program shows and speaks
// them.
std::string cue_time_text(double seconds);

}  // namespace quorvel
