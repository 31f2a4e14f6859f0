#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// `when` in local time, formatted with strftime's `format`.
std::string format_local_time(std::time_t when, const char* format);

// Now, as local seconds since 1970-01-01 00:00 (a Thursday), a fraction included: the wall clock
// of the presenter's posts and the automation's hours. Its remainder by 86400 is the time of day.
double local_seconds_now();
// "YYYY-MM-DDTHH:MM:SS" (the history's "when") as local seconds since 1970; nothing for any
// other text.
std::optional<double> local_seconds_of(std::string_view timestamp);

}  // namespace quorvel
