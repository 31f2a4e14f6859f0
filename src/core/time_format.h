#pragma once
// "MM:SS" text for positions and durations that are spoken or shown.
// Thread use: any thread (pure function).
#include <string>

namespace quorvel {

// Whole seconds as minutes and seconds, each at least two digits; minutes are unbounded and
// there is no hour field. Negative and not-a-number inputs count as 0; fractions are dropped.
std::string format_time(double seconds);

}  // namespace quorvel
