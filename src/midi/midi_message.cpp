/*
 * Turns raw MIDI bytes into messages and back, and messages into the triggers that mappings are
 * kept by. The parser takes one byte at a time and holds the current status and the data bytes so
 * far between calls, giving a message when its last byte arrives. Messages and triggers count
 * channels from 1, while the bytes count from 0. A press and a release are separate triggers, and
 * no message gives both.
 */
#include "midi_message.h"

namespace quorvel {

namespace {

// How many data bytes a channel message of this status carries.
int data_length(std::uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0:  // program change
        case 0xD0:  // channel pressure
            return 1;
        default:
            return 2;
    }
}

}  // namespace

std::optional<MidiMessage> MidiParser::feed(std::uint8_t byte) {
    // Returns without touching the state: 90 F8 3C 64 still gives note 60 on with value 100.
    if (byte >= 0xF8) return std::nullopt;  // real-time bytes may fall anywhere, even mid-message
    if (byte >= 0xF0) {
        // System common messages end running status; their data bytes are skipped.
        _in_sysex = byte == 0xF0;
        _status = 0;
        _have = 0;
        return std::nullopt;
    }
    // A new status byte drops a message left unfinished and ends a sysex that had no end byte.
    if (byte & 0x80) {
        _in_sysex = false;
        _status = byte;
        _have = 0;
        return std::nullopt;
    }
    if (_in_sysex || _status == 0) return std::nullopt;
    _data[_have++] = byte;
    if (_have < data_length(_status)) return std::nullopt;
    // The status is kept, so further data bytes form another message of the same kind: 90 3C 64 3C
    // 00 gives note 60 on, then note 60 off.
    _have = 0;
    MidiMessage m;
    // The low four bits hold 0 to 15, so status 95 is channel 6.
    m.channel = (_status & 0x0F) + 1;
    m.number = _data[0];
    switch (_status & 0xF0) {
        case 0x80:
            m.kind = MidiMessage::Kind::note_off;
            m.value = _data[1];
            return m;
        case 0x90:
            // Value 0 becomes a note off here, so code behind the parser sees one form of release.
            m.kind = _data[1] == 0 ? MidiMessage::Kind::note_off : MidiMessage::Kind::note_on;
            m.value = _data[1];
            return m;
        case 0xB0:
            m.kind = MidiMessage::Kind::control_change;
            m.value = _data[1];
            return m;
        case 0xC0:
            m.kind = MidiMessage::Kind::program_change;
            return m;
        // The data bytes are still counted and used up, which keeps the parser in step with the
        // stream.
        default:  // aftertouch, pressure, pitch bend: nothing a mapping listens to
            return std::nullopt;
    }
}

MidiBytes to_bytes(const MidiMessage& m) {
    // The masks keep each field within its bits, so a value out of range cannot change the kind or
    // look like a status byte: value 200 goes out as 72. Control 7 at 100 on channel 3 becomes B2
    // 07 64.
    const auto channel = static_cast<std::uint8_t>((m.channel - 1) & 0x0F);
    const auto number = static_cast<std::uint8_t>(m.number & 0x7F);
    const auto value = static_cast<std::uint8_t>(m.value & 0x7F);
    switch (m.kind) {
        case MidiMessage::Kind::note_on:
            return {{static_cast<std::uint8_t>(0x90 | channel), number, value}, 3};
        case MidiMessage::Kind::note_off:
            return {{static_cast<std::uint8_t>(0x80 | channel), number, value}, 3};
        case MidiMessage::Kind::control_change:
            return {{static_cast<std::uint8_t>(0xB0 | channel), number, value}, 3};
        case MidiMessage::Kind::program_change:
            return {{static_cast<std::uint8_t>(0xC0 | channel), number, 0}, 2};
    }
    return {};
}

std::optional<MidiTrigger> trigger_of(const MidiMessage& m) {
    switch (m.kind) {
        case MidiMessage::Kind::note_on:
            if (m.value == 0) break;  // a note off, however it was made
            return MidiTrigger{MidiTrigger::Kind::note, m.channel, m.number};
        // A control change triggers at any value, 0 included.
        case MidiMessage::Kind::control_change:
            return MidiTrigger{MidiTrigger::Kind::control, m.channel, m.number};
        case MidiMessage::Kind::program_change:
            return MidiTrigger{MidiTrigger::Kind::program, m.channel, m.number};
        case MidiMessage::Kind::note_off:
            break;
    }
    return std::nullopt;
}

// The counterpart of trigger_of for notes: it answers for just the note messages that one turns
// down.
std::optional<MidiTrigger> release_of(const MidiMessage& m) {
    const bool off = m.kind == MidiMessage::Kind::note_off ||
                     (m.kind == MidiMessage::Kind::note_on && m.value == 0);
    if (!off) return std::nullopt;
    return MidiTrigger{MidiTrigger::Kind::release, m.channel, m.number};
}

namespace {

std::string kind_word(MidiTrigger::Kind kind) {
    switch (kind) {
        case MidiTrigger::Kind::note:
            return "Note";
        case MidiTrigger::Kind::control:
            return "Control";
        case MidiTrigger::Kind::program:
            return "Program";
        case MidiTrigger::Kind::release:
            return "Release of note";
    }
    return "Note";
}

}  // namespace

// Gives "Note 36, channel 10"; trigger_sentence gives "Note 36 on channel 10".
std::string trigger_label(const MidiTrigger& t) {
    return kind_word(t.kind) + " " + std::to_string(t.number) + ", channel " +
           std::to_string(t.channel);
}

std::string trigger_sentence(const MidiTrigger& t) {
    return kind_word(t.kind) + " " + std::to_string(t.number) + " on channel " +
           std::to_string(t.channel);
}

// These words are stored with the mappings, so changing one makes saved rows of that kind
// unreadable.
std::string_view trigger_kind_name(MidiTrigger::Kind kind) {
    switch (kind) {
        case MidiTrigger::Kind::note:
            return "note";
        case MidiTrigger::Kind::control:
            return "control";
        case MidiTrigger::Kind::program:
            return "program";
        case MidiTrigger::Kind::release:
            return "release";
    }
    return "note";
}

std::optional<MidiTrigger::Kind> trigger_kind_from_name(std::string_view name) {
    // Compares against trigger_kind_name, so both directions share one set of words. A new kind
    // must join this list too, or its rows would be saved but skipped on loading. The match is
    // exact, capitals included.
    for (auto kind : {MidiTrigger::Kind::note, MidiTrigger::Kind::control,
                      MidiTrigger::Kind::program, MidiTrigger::Kind::release}) {
        if (trigger_kind_name(kind) == name) return kind;
    }
    return std::nullopt;
}

}  // namespace quorvel
