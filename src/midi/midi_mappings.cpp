/*
 * Keeps an ordered list of mappings, searched from the front, with at most one row for a trigger
 * and port together. Changes go through set, which replaces a row in place or adds one at the end;
 * from_json loads through it too, so a stored list with duplicates comes out with one row each.
 * Pointers from row and find point into the list and hold only until the next set or remove.
 */
#include "midi_mappings.h"

#include <algorithm>

namespace quorvel {

const MidiMapping* MidiMappings::row(const MidiTrigger& trigger, std::string_view port) const {
    for (const MidiMapping& r : _rows) {
        if (r.trigger == trigger && r.port == port) return &r;
    }
    return nullptr;
}

const std::string* MidiMappings::find(const MidiTrigger& trigger, std::string_view port) const {
    if (!port.empty()) {
        if (const MidiMapping* own = row(trigger, port)) return &own->command;
    }
    // With note 36 mapped for port A and for any controller, A gets its own command and port B
    // falls through to this one.
    const MidiMapping* any = row(trigger, {});
    return any ? &any->command : nullptr;
}

void MidiMappings::set(const MidiTrigger& trigger, std::string command, std::string port) {
    for (MidiMapping& r : _rows) {
        if (r.trigger == trigger && r.port == port) {
            r.command = std::move(command);
            return;
        }
    }
    _rows.push_back({trigger, std::move(command), std::move(port)});
}

// Matches the port exactly: an empty port removes only the row for any controller and leaves those
// of single ports.
bool MidiMappings::remove(const MidiTrigger& trigger, std::string_view port) {
    return std::erase_if(_rows, [&](const MidiMapping& r) {
               return r.trigger == trigger && r.port == port;
           }) > 0;
}

Json MidiMappings::to_json() const {
    Json list = Json::array();
    for (const MidiMapping& row : _rows) {
        Json item = Json::object();
        item["kind"] = trigger_kind_name(row.trigger.kind);
        item["channel"] = row.trigger.channel;
        item["number"] = row.trigger.number;
        item["command"] = row.command;
        if (!row.port.empty()) item["port"] = row.port;
        list.push_back(std::move(item));
    }
    return list;
}

MidiMappings MidiMappings::from_json(const Json& list) {
    MidiMappings out;
    if (!list.is_array()) return out;
    for (const Json& item : list) {
        if (!item.is_object()) continue;
        // The lookup with a default comes first, so item["kind"] is read only when it is there and
        // is text.
        const auto kind = item.value("kind", Json()).is_string()
                              ? trigger_kind_from_name(item["kind"].get<std::string>())
                              : std::nullopt;
        const Json channel = item.value("channel", Json());
        const Json number = item.value("number", Json());
        const Json command = item.value("command", Json());
        if (!kind || !channel.is_number_integer() || !number.is_number_integer() ||
            !command.is_string() || command.get<std::string>().empty()) {
            continue;
        }
        const int ch = channel.get<int>();
        const int num = number.get<int>();
        if (ch < 1 || ch > 16 || num < 0 || num > 127) continue;
        const Json port = item.value("port", Json(""));
        // A port that is not text does not skip the row; it becomes a mapping for any controller.
        out.set({*kind, ch, num}, command.get<std::string>(),
                port.is_string() ? port.get<std::string>() : std::string());
    }
    return out;
}

}  // namespace quorvel
