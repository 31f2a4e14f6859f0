/*
 * Checks that format_time cuts off part seconds, turns negative values into "00:00" and lets
 * minutes grow past 59 instead of starting hours, so 6000 seconds read "100:00".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/time_format.h"

namespace quorvel {
namespace {

TEST(FormatTime, WritesMinutesAndSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {-5.0, "00:00"},    {0.0, "00:00"},  {0.999, "00:00"},   {59.9, "00:59"},
        {60.0, "01:00"},    {61.0, "01:01"}, {3599.99, "59:59"}, {3600.0, "60:00"},
        {6000.0, "100:00"}, {-0.5, "00:00"}, {125.5, "02:05"},   {600000.0, "10000:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(format_time(c.seconds), c.text);
    }
}

TEST(FormatTime, NonFiniteInputsGiveTextInsteadOfUndefinedConversions) {
    EXPECT_EQ(format_time(std::nan("")), "00:00");
    EXPECT_EQ(format_time(-std::numeric_limits<double>::infinity()), "00:00");
    const std::string huge = format_time(std::numeric_limits<double>::infinity());
    // Stops here if the text is too short, because size() - 3 below would wrap around.
    ASSERT_GE(huge.size(), 5u);
    EXPECT_EQ(huge.substr(huge.size() - 3, 1), ":");
    // Infinity and a huge finite value must end in the same text, whatever its digits are.
    EXPECT_EQ(format_time(1e300), huge);
}

}  // namespace
}  // namespace quorvel
