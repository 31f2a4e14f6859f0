#include "core/time_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quorvel {

std::string format_time(double seconds) {
    // Clamp before converting: a cast of an out-of-range double to an integer is undefined.
    constexpr double kMaxSeconds = 1e15;
    if (!(seconds > 0.0)) seconds = 0.0;  // also catches NaN
    if (seconds > kMaxSeconds) seconds = kMaxSeconds;
    const auto whole = static_cast<std::int64_t>(std::floor(seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return text;
}

}  // namespace quorvel
