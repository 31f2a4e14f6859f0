#pragma once
// The mapping table: which command of the command table each pad, key or knob runs. Commands are
// kept by the names the command line uses ("key:q", "Stop All Sound Effects"), so that the table
// is stored as text and the interface resolves the names. One command per trigger; a command may
// have several triggers. Stored as a list of {"kind", "channel", "number", "command"} maps.
// Plain data; the owner says which thread uses it.
#include <optional>
#include <string>
#include <vector>

#include "core/setting_keys.h"
#include "midi/midi_message.h"

namespace quorvel {

struct MidiMapping {
    MidiTrigger trigger;
    std::string command;
    bool operator==(const MidiMapping&) const = default;
};

class MidiMappings {
  public:
    // The command mapped to `trigger`, or null.
    const std::string* find(const MidiTrigger& trigger) const;
    // Maps `trigger` to `command`, replacing what it ran before.
    void set(const MidiTrigger& trigger, std::string command);
    // False when nothing was mapped to it.
    bool remove(const MidiTrigger& trigger);
    const std::vector<MidiMapping>& rows() const { return _rows; }

    Json to_json() const;
    // Rows that are not maps of a known kind, a channel 1 to 16, a number 0 to 127 and a
    // command text are skipped; a later row for the same trigger wins.
    static MidiMappings from_json(const Json& list);

  private:
    std::vector<MidiMapping> _rows;  // in the order they were first mapped
};

}  // namespace quorvel
