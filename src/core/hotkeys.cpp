/*
 * Maps key codes to soundboard slot labels and finds the file a slot plays. Both key lookups share
 * one table built from `SLOT_KEYS` on first use, so they cannot disagree about which keys are
 * slots.
 */
#include "hotkeys.h"

#include <cctype>
#include <map>

namespace quorvel {

namespace {

// Qt's key codes for digits and letters are their upper-case ASCII codes.
const std::map<int, std::string>& key_map() {
    static const std::map<int, std::string> map = [] {
        std::map<int, std::string> m;
        for (std::string_view label : SLOT_KEYS) {
            // The label "q" is stored under 81, the code of 'Q', and "1" under 49, as digits have
            // no case. The cast matters because `toupper` is undefined for negative char values.
            m.emplace(std::toupper(static_cast<unsigned char>(label[0])), std::string(label));
        }
        return m;
    }();
    return map;
}

}  // namespace

std::optional<std::string> slot_label_for_qt_key(int qt_key) {
    auto it = key_map().find(qt_key);
    if (it == key_map().end()) return std::nullopt;
    return it->second;
}

bool is_slot_key(int qt_key) {
    return key_map().count(qt_key) != 0;
}

std::string key_display(std::string_view label) {
    std::string text = "Key ";
    for (char c : label) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string slot_path(const Json& slot_map, std::string_view label) {
    if (!slot_map.is_object()) return {};
    auto it = slot_map.find(label);
    if (it == slot_map.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace quorvel
