#include "midi_mappings.h"

#include <algorithm>

namespace quorvel {

const std::string* MidiMappings::find(const MidiTrigger& trigger) const {
    for (const MidiMapping& row : _rows) {
        if (row.trigger == trigger) return &row.command;
    }
    return nullptr;
}

void MidiMappings::set(const MidiTrigger& trigger, std::string command) {
    for (MidiMapping& row : _rows) {
        if (row.trigger == trigger) {
            row.command = std::move(command);
            return;
        }
    }
    _rows.push_back({trigger, std::move(command)});
}

bool MidiMappings::remove(const MidiTrigger& trigger) {
    return std::erase_if(_rows, [&](const MidiMapping& row) { return row.trigger == trigger; }) > 0;
}

Json MidiMappings::to_json() const {
    Json list = Json::array();
    for (const MidiMapping& row : _rows) {
        Json item = Json::object();
        item["kind"] = trigger_kind_name(row.trigger.kind);
        item["channel"] = row.trigger.channel;
        item["number"] = row.trigger.number;
        item["command"] = row.command;
        list.push_back(std::move(item));
    }
    return list;
}

MidiMappings MidiMappings::from_json(const Json& list) {
    MidiMappings out;
    if (!list.is_array()) return out;
    for (const Json& item : list) {
        if (!item.is_object()) continue;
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
        out.set({*kind, ch, num}, command.get<std::string>());
    }
    return out;
}

}  // namespace quorvel
