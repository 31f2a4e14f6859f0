#include <gtest/gtest.h>

#include "midi/midi_input.h"

namespace quorvel {
namespace {

// How the ALSA sequencer and JACK name ports, and what the program makes of the names: the
// controller an input and an output share, and the name spoken when it comes and goes.
TEST(MidiPortNames, ControllerAndSpokenName) {
    struct Case {
        const char* port;
        const char* controller;
        const char* spoken;
    };
    const Case cases[] = {
        {"nanoPAD2:nanoPAD2 MIDI 1 20:0", "nanoPAD2", "nanoPAD2:nanoPAD2 MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through",
         "Midi Through:Midi Through Port-0"},
        {"pads:out", "pads", "pads:out"},
        {"a2j:Launchpad [24] (capture): Launchpad MIDI 1", "a2j",
         "a2j:Launchpad [24] (capture): Launchpad MIDI 1"},
        {"Foot switch 2:3x", "Foot switch 2", "Foot switch 2:3x"},
        {"plain", "plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MidiInput::controller_of(c.port), c.controller) << c.port;
        EXPECT_EQ(MidiInput::spoken_name(c.port), c.spoken) << c.port;
    }
}

}  // namespace
}  // namespace quorvel
