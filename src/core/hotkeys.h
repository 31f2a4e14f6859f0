#pragma once
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/setting_keys.h"

namespace quorvel {

// The 36 soundboard slots, in keyboard order: number row, then the three letter rows.
inline constexpr std::array<std::string_view, 36> SLOT_KEYS = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "q", "w", "e", "r", "t", "y", "u", "i",
    "o", "p", "a", "s", "d", "f", "g", "h", "j", "k", "l", "z", "x", "c", "v", "b", "n", "m"};

inline constexpr std::array<std::span<const std::string_view>, 4> SLOT_ROWS = {
    std::span<const std::string_view>(SLOT_KEYS.data(), 10),
    std::span<const std::string_view>(SLOT_KEYS.data() + 10, 10),
    std::span<const std::string_view>(SLOT_KEYS.data() + 20, 9),
    std::span<const std::string_view>(SLOT_KEYS.data() + 29, 7)};

// The slot label for a Qt key code (Qt::Key_1 ... Qt::Key_M), or nothing for other keys.
// Only the key code counts; modifiers are the caller's business.
std::optional<std::string> slot_label_for_qt_key(int qt_key);
bool is_slot_key(int qt_key);

// "Key " and the label in upper case: "Key Q", "Key 0".
std::string key_display(std::string_view label);

// The file a slot map (label to path, as the settings store it) assigns to a label, or "" when the
// slot is empty: no entry, an empty path, null or anything that is not a text.
std::string slot_path(const Json& slot_map, std::string_view label);

}  // namespace quorvel
