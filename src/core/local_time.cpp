/*
 * Turns local wall-clock fields into one running count of seconds: days times 86400 plus the time
 * of day. Parsed text and the current time share the same day count, so their results can be
 * compared and subtracted. The fields are taken as the clock shows them, so a change to or from
 * summer time appears as a jump.
 */
#include "local_time.h"

#include <algorithm>
#include <chrono>

namespace quorvel {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year becomes 1969, era 4 and day 135080 of the era: 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

std::optional<double> local_seconds_of(std::string_view text) {
    // Exactly the form the history writes, digits where digits go.
    static constexpr std::string_view SHAPE = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != SHAPE.size()) return std::nullopt;
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Once this has passed, number() can read its digits without checks.
        if (SHAPE[i] == 'd' ? !digit : text[i] != SHAPE[i]) return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    const int month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return static_cast<double>(days_from_civil(number(0, 4), static_cast<unsigned>(month),
                                               static_cast<unsigned>(day))) *
               86400.0 +
           hour * 3600.0 + minute * 60.0 + second;
}

double local_seconds_now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t whole = system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif
    // to_time_t may round instead of cutting off, so this can fall outside 0 to 1; the clamp below
    // keeps the sum within the current second.
    const double fraction =
        duration<double>(now.time_since_epoch()).count() - static_cast<double>(whole);
    const long long day =
        days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                        static_cast<unsigned>(local.tm_mday));
    return static_cast<double>(day) * 86400.0 + local.tm_hour * 3600.0 + local.tm_min * 60.0 +
           local.tm_sec + std::clamp(fraction, 0.0, 0.999999);
}

std::string format_local_time(std::time_t when, const char* format) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    char text[64];
    // strftime gives 0 when the result does not fit the buffer, and the text is then empty.
    const std::size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

}  // namespace quorvel
