#pragma once
// MIDI messages as the controllers send them, and the parser that turns a port's bytes into them.
// Only what a pad, a key or a knob sends is kept: note on and off, control change and program
// change. System messages (clock, active sensing, system exclusive) are skipped.
// Plain data and a parser with a few bytes of state: no allocation, so a MIDI driver's real-time
// thread may run it. One parser per port; any thread, one at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

struct MidiMessage {
    enum class Kind : std::uint8_t { note_on, note_off, control_change, program_change };
    Kind kind = Kind::note_on;
    int channel = 1;  // 1 to 16, as controllers label them
    int number = 0;   // note, controller or program number, 0 to 127
    int value = 0;    // velocity or controller value; 0 for a program change
    // Which open input port it came from (a number the port layer gives each port; 0: none).
    std::uint16_t source = 0;
    bool operator==(const MidiMessage&) const = default;
};

// The bytes of a message on the wire (status first); for feedback to a controller.
struct MidiBytes {
    std::uint8_t data[3] = {};
    std::size_t size = 0;
};
MidiBytes to_bytes(const MidiMessage& message);

class MidiParser {
  public:
    // Takes the next byte; a message once one is complete. A data byte without a status of its
    // own reuses the last one (running status). A note on with velocity 0 is a note off.
    std::optional<MidiMessage> feed(std::uint8_t byte);

    // Feeds every byte, calling `on_message` for each message completed.
    template <typename F>
    void feed_all(std::span<const std::uint8_t> bytes, F&& on_message) {
        for (std::uint8_t b : bytes) {
            if (auto m = feed(b)) on_message(*m);
        }
    }

  private:
    std::uint8_t _status = 0;  // running status; 0 when none applies
    std::uint8_t _data[2] = {};
    int _have = 0;
    bool _in_sysex = false;
};

// What a mapping listens to: the kind of message, its channel and number. Velocity and value do
// not count. A pad acts when it is hit (note); a mapping may also act when it is let go
// (release), for a sound that plays only while the pad is held.
struct MidiTrigger {
    enum class Kind : std::uint8_t { note, control, program, release };
    Kind kind = Kind::note;
    int channel = 1;
    int number = 0;
    bool operator==(const MidiTrigger&) const = default;
};

// The trigger a message would fire, if any (a note off and a note on at velocity 0 fire none).
std::optional<MidiTrigger> trigger_of(const MidiMessage& message);
// The release trigger of a note off (or a note on at velocity 0), if it is one.
std::optional<MidiTrigger> release_of(const MidiMessage& message);

// "Note 36, channel 10" (the list's form) and "Note 36 on channel 10" (the sentence's form).
std::string trigger_label(const MidiTrigger& trigger);
std::string trigger_sentence(const MidiTrigger& trigger);
// "note", "control", "program": how a trigger's kind is stored.
std::string_view trigger_kind_name(MidiTrigger::Kind kind);
std::optional<MidiTrigger::Kind> trigger_kind_from_name(std::string_view name);

}  // namespace quorvel
