/*
 * Checks the table that ties MIDI triggers to command names. Rows go in through set, are looked up
 * with find, which gives a null pointer when nothing matches, and leave through remove. The same
 * rows travel through to_json and from_json, where malformed entries are dropped one by one. The
 * last test adds the port a row may be bound to and ties release_of to the release triggers stored
 * here.
 */
#include <gtest/gtest.h>

#include "midi/midi_mappings.h"

namespace quorvel {
namespace {

using T = MidiTrigger::Kind;

TEST(MidiMappings, OneCommandPerTriggerAndTheSameNumberOnAnotherChannelOrKindIsAnotherTrigger) {
    MidiMappings map;
    map.set({T::note, 10, 36}, "key:q");
    map.set({T::note, 1, 36}, "key:w");
    map.set({T::control, 10, 36}, "Sound Effects Volume Up");
    map.set({T::program, 10, 36}, "Stop Music");
    map.set({T::note, 10, 36}, "key:e");  // replaces

    // Five calls to set leave four rows, because the last one has the kind, channel and number of
    // the first.
    ASSERT_EQ(map.rows().size(), 4u);
    EXPECT_EQ(*map.find({T::note, 10, 36}), "key:e");
    EXPECT_EQ(*map.find({T::note, 1, 36}), "key:w");
    EXPECT_EQ(*map.find({T::control, 10, 36}), "Sound Effects Volume Up");
    EXPECT_EQ(*map.find({T::program, 10, 36}), "Stop Music");
    EXPECT_EQ(map.find({T::note, 2, 36}), nullptr);

    EXPECT_TRUE(map.remove({T::note, 1, 36}));
    EXPECT_FALSE(map.remove({T::note, 1, 36}));
    EXPECT_EQ(map.find({T::note, 1, 36}), nullptr);
    EXPECT_EQ(map.rows().size(), 3u);
}

TEST(MidiMappings, StoredListRoundTripsInOrder) {
    MidiMappings map;
    map.set({T::note, 10, 36}, "key:q");
    map.set({T::control, 1, 7}, "Music Volume Up");
    map.set({T::program, 16, 127}, "Emergency Stop");
    const Json stored = map.to_json();
    // The dump is compared as text, so the order of rows and of the keys inside each row is part
    // of the stored format.
    EXPECT_EQ(stored.dump(),
              R"([{"kind":"note","channel":10,"number":36,"command":"key:q"},)"
              R"({"kind":"control","channel":1,"number":7,"command":"Music Volume Up"},)"
              R"({"kind":"program","channel":16,"number":127,"command":"Emergency Stop"}])");
    EXPECT_EQ(MidiMappings::from_json(stored).rows(), map.rows());
}

// Channels run from 1 to 16 and numbers stop at 127, so 0, 17, 128 and -1 each cost only their own
// row. The same goes for an unknown kind, a channel given as text, an empty or absent command, and
// an entry that is not an object.
TEST(MidiMappings, DamagedRowsAreSkipped) {
    const Json stored = Json::parse(R"([
        {"kind":"note","channel":10,"number":36,"command":"key:q"},
        {"kind":"pitch","channel":1,"number":1,"command":"key:w"},
        {"kind":"note","channel":0,"number":1,"command":"key:w"},
        {"kind":"note","channel":17,"number":1,"command":"key:w"},
        {"kind":"note","channel":1,"number":128,"command":"key:w"},
        {"kind":"note","channel":1,"number":-1,"command":"key:w"},
        {"kind":"note","channel":"1","number":1,"command":"key:w"},
        {"kind":"note","channel":1,"number":1,"command":""},
        {"kind":"note","channel":1,"number":1},
        "key:w",
        {"kind":"note","channel":10,"number":36,"command":"key:r"}
    ])");
    const MidiMappings map = MidiMappings::from_json(stored);
    ASSERT_EQ(map.rows().size(), 1u);
    EXPECT_EQ(*map.find({T::note, 10, 36}), "key:r");  // the later row wins
    // A stored value that is not a list, here an object or null, loads as an empty table.
    EXPECT_TRUE(MidiMappings::from_json(Json::object()).rows().empty());
    EXPECT_TRUE(MidiMappings::from_json(nullptr).rows().empty());
}

// A mapping of one controller goes before one of any controller; a release is a trigger of its
// own; both keep through the stored list.
TEST(MidiMappings, PortsAndReleasesAreTriggersOfTheirOwnAndRoundTrip) {
    MidiMappings map;
    const MidiTrigger pad{MidiTrigger::Kind::note, 10, 36};
    const MidiTrigger let_go{MidiTrigger::Kind::release, 10, 36};
    map.set(pad, "key:q");
    map.set(pad, "key:w", "nanoPAD2:nanoPAD2 MIDI 1");
    map.set(let_go, "Stop All Sound Effects");
    ASSERT_EQ(map.rows().size(), 3u);
    EXPECT_EQ(*map.find(pad), "key:q");
    EXPECT_EQ(*map.find(pad, "nanoPAD2:nanoPAD2 MIDI 1"), "key:w");
    // No row names this port, so the lookup falls back to the row without one.
    EXPECT_EQ(*map.find(pad, "another"), "key:q");
    EXPECT_EQ(*map.find(let_go, "nanoPAD2:nanoPAD2 MIDI 1"), "Stop All Sound Effects");
    const MidiMappings back = MidiMappings::from_json(map.to_json());
    EXPECT_EQ(back.rows(), map.rows());
    // Index 1 is the second row set, which relies on rows keeping the order they were added in.
    EXPECT_EQ(map.to_json()[1]["port"], "nanoPAD2:nanoPAD2 MIDI 1");
    EXPECT_FALSE(map.to_json()[0].contains("port"));  // stored as before when it has none
    EXPECT_TRUE(map.remove(pad, "nanoPAD2:nanoPAD2 MIDI 1"));
    // Removing the row with a port leaves the general one, which answers for that port again.
    EXPECT_EQ(*map.find(pad, "nanoPAD2:nanoPAD2 MIDI 1"), "key:q");
    // A note on at velocity 0 counts as letting go, while velocity 1 is still a press.
    EXPECT_EQ(release_of({MidiMessage::Kind::note_on, 10, 36, 0}), let_go);
    EXPECT_EQ(release_of({MidiMessage::Kind::note_off, 10, 36, 64}), let_go);
    EXPECT_EQ(release_of({MidiMessage::Kind::note_on, 10, 36, 1}), std::nullopt);
}

}  // namespace
}  // namespace quorvel
