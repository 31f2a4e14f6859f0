/*
 * Checks the path from raw MIDI bytes to messages, from messages back to bytes, and from messages
 * to the triggers they fire. Byte sequences go through a parser that hands each finished message
 * to a callback, and the collected list is compared with the expected one. The remaining tests
 * start from ready messages or triggers and cover which of them fire and how they are worded.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/midi_message.h"

namespace quorvel {
namespace {

using K = MidiMessage::Kind;

struct ParseCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // In order of arrival; a program change has no second data byte, so its last field is 0.
    std::vector<MidiMessage> expected;
};

// Each call starts with a new parser, so running status or a half-read message cannot leak from
// one case into the next.
std::vector<MidiMessage> parse(const std::vector<std::uint8_t>& bytes) {
    MidiParser parser;
    std::vector<MidiMessage> out;
    parser.feed_all(bytes, [&](const MidiMessage& m) { out.push_back(m); });
    return out;
}

TEST(MidiParser, TurnsBytesIntoMessages) {
    // The low half of a status byte is the channel counted from 0: 0x99 is a note on for channel
    // 10, and 0xBF a control change for channel 16.
    const ParseCase cases[] = {
        {"note on, channel 10", {0x99, 36, 100}, {{K::note_on, 10, 36, 100}}},
        {"note off", {0x80, 60, 64}, {{K::note_off, 1, 60, 64}}},
        {"note on at velocity 0 is a note off", {0x90, 60, 0}, {{K::note_off, 1, 60, 0}}},
        {"control change, channel 16", {0xBF, 7, 127}, {{K::control_change, 16, 7, 127}}},
        {"program change has one data byte",
         {0xC2, 5, 0xC2, 6},
         {{K::program_change, 3, 5, 0}, {K::program_change, 3, 6, 0}}},
        {"running status: notes without their status byte",
         {0x99, 36, 100, 38, 90, 36, 0},
         {{K::note_on, 10, 36, 100}, {K::note_on, 10, 38, 90}, {K::note_off, 10, 36, 0}}},
        {"running status of a knob",
         {0xB0, 7, 10, 7, 11},
         {{K::control_change, 1, 7, 10}, {K::control_change, 1, 7, 11}}},
        {"clock and active sensing inside a message change nothing",
         {0x90, 0xF8, 60, 0xFE, 100, 0xF8, 61, 101},
         {{K::note_on, 1, 60, 100}, {K::note_on, 1, 61, 101}}},
        {"system exclusive is skipped, data bytes after it need a status",
         {0xF0, 0x7E, 0x7F, 0x09, 0xF7, 36, 100, 0x90, 36, 100},
         {{K::note_on, 1, 36, 100}}},
        {"a system common message ends running status",
         {0x90, 60, 100, 0xF3, 1, 61, 100},
         {{K::note_on, 1, 60, 100}}},
        {"pitch bend and aftertouch give nothing, the next message still parses",
         {0xE0, 0, 64, 0xA0, 60, 10, 0xD0, 5, 0x90, 62, 1},
         {{K::note_on, 1, 62, 1}}},
        {"data bytes before any status are dropped",
         {36, 100, 0x90, 36, 1},
         {{K::note_on, 1, 36, 1}}},
        {"a new status abandons an unfinished message",
         {0x90, 60, 0xB0, 1, 2},
         {{K::control_change, 1, 1, 2}}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(parse(c.bytes), c.expected) << c.name;
    }
}

TEST(MidiParser, BytesOfAMessageParseBackToIt) {
    const MidiMessage messages[] = {{K::note_on, 10, 36, 127},
                                    {K::note_off, 1, 36, 0},
                                    {K::control_change, 16, 7, 64},
                                    {K::program_change, 5, 100, 0}};
    for (const MidiMessage& m : messages) {
        const MidiBytes b = to_bytes(m);
        // Only the first b.size bytes are fed back. A program change must therefore report two,
        // since a third could be read under running status as another message and the lists would
        // differ.
        EXPECT_EQ(parse({b.data, b.data + b.size}), std::vector<MidiMessage>{m});
    }
}

TEST(MidiTrigger, MessagesFireTriggersByKindChannelAndNumber) {
    struct Case {
        MidiMessage message;
        // Empty when the message fires nothing.
        std::optional<MidiTrigger> trigger;
    };
    using T = MidiTrigger::Kind;
    // The last field of a message does not reach the trigger, except that a note on at velocity 0
    // fires nothing, just like a note off. Letting go is matched through release_of instead.
    const Case cases[] = {
        {{K::note_on, 10, 36, 1}, MidiTrigger{T::note, 10, 36}},
        {{K::note_on, 10, 36, 127}, MidiTrigger{T::note, 10, 36}},  // velocity does not count
        {{K::note_off, 10, 36, 0}, std::nullopt},
        {{K::note_on, 10, 36, 0}, std::nullopt},
        {{K::control_change, 1, 7, 99}, MidiTrigger{T::control, 1, 7}},
        {{K::program_change, 2, 5, 0}, MidiTrigger{T::program, 2, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(trigger_of(c.message), c.trigger);
}

TEST(MidiTrigger, SpokenForms) {
    using T = MidiTrigger::Kind;
    EXPECT_EQ(trigger_label({T::note, 10, 36}), "Note 36, channel 10");
    EXPECT_EQ(trigger_sentence({T::note, 10, 36}), "Note 36 on channel 10");
    EXPECT_EQ(trigger_label({T::control, 1, 7}), "Control 7, channel 1");
    // Program numbers are worded as they are sent, from 0, while channels count from 1.
    EXPECT_EQ(trigger_sentence({T::program, 16, 0}), "Program 0 on channel 16");
}

}  // namespace
}  // namespace quorvel
