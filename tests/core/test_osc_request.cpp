// OSC datagrams as a sender would make them (through liblo, as oscsend does) and as a hostile or
// broken one could: only the exact forms are taken, the rest is refused or ignored.
#include <gtest/gtest.h>

#include <cstring>

#include "core/osc_request.h"

namespace quorvel {
namespace {

using Kind = OscRequest::Kind;

std::vector<std::byte> raw(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::byte*>(bytes.data());
    return {p, p + bytes.size()};
}

TEST(OscRequest, EachPathTakesOnlyItsOwnArguments) {
    struct Case {
        std::string_view path;
        std::vector<OscValue> values;
        std::optional<OscRequest> taken;
        std::string refused;
    };
    const std::string longest(OSC_MAX_ARGUMENT, 'x');
    const std::vector<Case> cases = {
        {OSC_COMMAND_PATH,
         {std::string("Play/Pause")},
         OscRequest{Kind::command, "Play/Pause", 0, {}},
         ""},
        {OSC_COMMAND_PATH, {longest}, OscRequest{Kind::command, longest, 0, {}}, ""},
        {OSC_KEY_PATH, {std::string("q")}, OscRequest{Kind::key, "q", 0, {}}, ""},
        {OSC_STATUS_PATH, {}, OscRequest{Kind::status, "", 0, {}}, ""},
        {OSC_STATUS_PATH, {std::int32_t{9001}}, OscRequest{Kind::status, "", 9001, {}}, ""},
        // wrong types, counts and sizes
        {OSC_COMMAND_PATH, {}, std::nullopt, "wrong arguments"},
        {OSC_COMMAND_PATH, {std::int32_t{1}}, std::nullopt, "wrong arguments"},
        // a pairing secret as the last string
        {OSC_COMMAND_PATH,
         {std::string("Stop Music"), std::string("1234567890")},
         OscRequest{Kind::command, "Stop Music", 0, "1234567890"},
         ""},
        {OSC_KEY_PATH,
         {std::string("q"), std::string("s3")},
         OscRequest{Kind::key, "q", 0, "s3"},
         ""},
        {OSC_STATUS_PATH, {std::string("s3")}, OscRequest{Kind::status, "", 0, "s3"}, ""},
        {OSC_STATUS_PATH,
         {std::int32_t{9001}, std::string("s3")},
         OscRequest{Kind::status, "", 9001, "s3"},
         ""},
        {OSC_COMMAND_PATH, {std::string("a"), longest + "x"}, std::nullopt, "secret too long"},
        {OSC_COMMAND_PATH,
         {std::string("a"), std::string("b"), std::string("c")},
         std::nullopt,
         "wrong arguments"},
        {OSC_KEY_PATH, {1.0f}, std::nullopt, "wrong arguments"},
        {OSC_KEY_PATH, {std::string()}, std::nullopt, "no name"},
        {OSC_COMMAND_PATH, {longest + "x"}, std::nullopt, "name too long"},
        {OSC_COMMAND_PATH, {std::string(60000, 'x')}, std::nullopt, "name too long"},
        {OSC_STATUS_PATH, {std::string("9001"), std::int32_t{1}}, std::nullopt, "wrong arguments"},
        {OSC_STATUS_PATH, {std::int32_t{0}}, std::nullopt, "no such port"},
        {OSC_STATUS_PATH, {std::int32_t{70000}}, std::nullopt, "no such port"},
        {OSC_STATUS_PATH, {std::int32_t{-5}}, std::nullopt, "no such port"},
        // not ours: ignored, not answered
        {"/quorvel/commands", {std::string("Play/Pause")}, std::nullopt, ""},
        {"/quorvel", {}, std::nullopt, ""},
        {"/other/key", {std::string("q")}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto datagram = osc_message(c.path, c.values);
        ASSERT_FALSE(datagram.empty()) << c.path;
        const OscParse parse = parse_osc(datagram);
        EXPECT_EQ(parse.request, c.taken) << c.path << " " << c.values.size();
        EXPECT_EQ(parse.refused, c.refused) << c.path << " " << c.values.size();
    }
}

TEST(OscRequest, BrokenDatagramsAreRefusedOrIgnoredWithoutReadingPastTheirEnd) {
    const auto good = osc_message(OSC_KEY_PATH, {std::string("q")});
    // Every cut of a valid datagram: never taken, since the string or its padding is missing.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<std::byte> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(parse_osc(cut).request) << n << " bytes";
    }
    // A type tag that promises a string the datagram does not hold.
    EXPECT_FALSE(parse_osc(raw(std::string_view("/quorvel/key\0\0\0\0,s\0\0", 20))).request);
    // A string without its end.
    EXPECT_FALSE(parse_osc(raw(std::string_view("/quorvel/key\0\0\0\0,s\0\0qqqq", 24))).request);
    // A bundle, a path without its end, nothing.
    EXPECT_EQ(parse_osc(raw(std::string_view("#bundle\0\0\0\0\0\0\0\0\1", 16))).request,
              std::nullopt);
    EXPECT_EQ(parse_osc(raw("/quorvel/status")).request, std::nullopt);
    EXPECT_EQ(parse_osc({}).request, std::nullopt);
}

TEST(OscRequest, AnswersAreOscThatLibloReadsBack) {
    const auto answer = osc_message(
        OSC_STATUS_PATH, {std::string("playing"), std::string("Song"), 12.5f, std::string("q w")});
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.size() % 4, 0u);
    EXPECT_EQ(std::memcmp(answer.data(), "/quorvel/status", 15), 0);
    // The type tags follow the padded path.
    EXPECT_EQ(std::memcmp(answer.data() + 16, ",ssfs", 5), 0);
}

}  // namespace
}  // namespace quorvel
