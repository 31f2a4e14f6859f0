#pragma once
// The mapping table: which command of the command table each pad, key or knob runs. Commands are
// kept by the names the command line uses ("key:q", "Stop All Sound Effects"), so that the table
// is stored as text and the interface resolves the names. One command per trigger; a command may
// have several triggers. Stored as a list of {"kind", "channel", "number", "command"} maps, with
// "port" when a mapping listens to one controller only (two identical controllers told apart by
// their port names); such a mapping goes before one for any controller.
// Plain data; the owner says which thread uses it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/setting_keys.h"
#include "midi/midi_message.h"

namespace quorvel {

struct MidiMapping {
    MidiTrigger trigger;
    std::string command;
    std::string port;  // the port's spoken name; empty: any controller
    bool operator==(const MidiMapping&) const = default;
};

class MidiMappings {
  public:
    // The command mapped to `trigger` from `port` (a mapping of that port first, then one of any
    // controller), or null. An empty `port` finds only mappings of any controller.
    const std::string* find(const MidiTrigger& trigger, std::string_view port = {}) const;
    // The mapping row of exactly this trigger and port, or null.
    const MidiMapping* row(const MidiTrigger& trigger, std::string_view port = {}) const;
    // Maps `trigger` (from `port`, or any controller) to `command`, replacing what it ran before.
    void set(const MidiTrigger& trigger, std::string command, std::string port = {});
    // False when nothing was mapped to it.
    bool remove(const MidiTrigger& trigger, std::string_view port = {});
    const std::vector<MidiMapping>& rows() const { return _rows; }

    Json to_json() const;
    // Rows that are not maps of a known kind, a channel 1 to 16, a number 0 to 127 and a
    // command text are skipped; a later row for the same trigger wins.
    static MidiMappings from_json(const Json& list);

  private:
    std::vector<MidiMapping> _rows;  // in the order they were first mapped
};

}  // namespace quorvel
