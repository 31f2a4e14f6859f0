/*
 * Turns cart labels and modes into text and back, and keeps each bank's slots, name and cart
 * options in the shared Config. Getters check the kind of what is stored and fall back to a
 * default when it does not fit. Setters that change an entry of the bank list copy it through
 * _bank, replace one member and hand it to _set_bank, which stores the whole list and saves.
 * Nothing is cached here, so a getter sees the settings as they are at that moment.
 */
#include "core/cart_banks.h"

#include <algorithm>
#include <cmath>

#include "core/hotkeys.h"

namespace quorvel {

namespace {

bool in_range(int bank) {
    return bank >= 1 && bank <= BANKS;
}

}  // namespace

std::string_view cart_mode_text(CartMode mode) {
    switch (mode) {
        case CartMode::overlap:
            return "overlap";
        case CartMode::restart:
            return "restart";
        case CartMode::toggle:
            return "toggle";
    }
    return "overlap";
}

std::optional<CartMode> cart_mode_from(std::string_view text) {
    // Searches through cart_mode_text, so the stored words are kept in one place. A new mode must
    // join this list too, or its text would not be read back.
    for (CartMode mode : {CartMode::overlap, CartMode::restart, CartMode::toggle}) {
        if (cart_mode_text(mode) == text) return mode;
    }
    return std::nullopt;
}

std::string cart_mode_words(CartMode mode) {
    return mode == CartMode::toggle ? "stop on second press" : std::string(cart_mode_text(mode));
}

std::string cart_label(int bank, std::string_view slot) {
    if (bank <= 1) return std::string(slot);
    return std::to_string(bank) + ":" + std::string(slot);
}

std::optional<CartAddress> parse_cart(std::string_view label) {
    int bank = 0;
    std::string_view slot = label;
    if (const auto colon = label.find(':'); colon != std::string_view::npos) {
        const std::string_view number = label.substr(0, colon);
        // The digit test keeps std::stoi from throwing and the length limit keeps it from
        // overflowing: "10:q" gives bank 10, while "11:q", "0:q" and ":q" give nothing.
        if (number.empty() || number.size() > 2 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        bank = std::stoi(std::string(number));
        if (!in_range(bank)) return std::nullopt;
        slot = label.substr(colon + 1);
    }
    std::string lower(slot);
    // The cast matters, since std::tolower is undefined for a negative char. "3:Q" comes out as
    // bank 3, slot "q".
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(SLOT_KEYS.begin(), SLOT_KEYS.end(), lower) == SLOT_KEYS.end())
        return std::nullopt;
    return CartAddress{bank, lower};
}

int CartBanks::current() const {
    const int bank = _config.read(keys::banks::current);
    return in_range(bank) ? bank : 1;
}

void CartBanks::set_current(int bank) {
    if (!in_range(bank) || bank == current()) return;
    _config.set(keys::banks::current, bank);
    _config.save();
}

Json CartBanks::_bank(int bank) const {
    const Json list = _config.read(keys::banks::list);
    // Banks count from 1 and the list from 0. The list may be shorter than the bank number, since
    // it grows only as far as a bank that was written.
    if (!list.is_array() || bank < 1 || static_cast<std::size_t>(bank) > list.size())
        return Json::object();
    const Json& entry = list[static_cast<std::size_t>(bank - 1)];
    return entry.is_object() ? entry : Json::object();
}

void CartBanks::_set_bank(int bank, const Json& value) {
    Json list = _config.read(keys::banks::list);
    // Position in the list is the bank number, so lower banks are filled with empty objects:
    // storing bank 3 in an empty list leaves {}, {}, value.
    if (!list.is_array()) list = Json::array();
    while (list.size() < static_cast<std::size_t>(bank)) list.push_back(Json::object());
    list[static_cast<std::size_t>(bank - 1)] = value;
    _config.set(keys::banks::list, list);
    _config.save();
}

Json CartBanks::slot_map(int bank) const {
    if (bank == 1) return _config.read(keys::sfx::slot_files);
    // value() throws on anything but an object, which is why _bank returns an empty one instead of
    // null.
    const Json slots = _bank(bank).value("slots", Json::object());
    return slots.is_object() ? slots : Json::object();
}

void CartBanks::set_slot_map(int bank, const Json& slot_map) {
    if (!in_range(bank)) return;
    if (bank == 1) {
        _config.set(keys::sfx::slot_files, slot_map);
        _config.save();
        return;
    }
    Json entry = _bank(bank);
    entry["slots"] = slot_map;
    _set_bank(bank, entry);
}

std::string CartBanks::name(int bank) const {
    // Taken as Json and then checked, because asking for a string directly would throw on a stored
    // number.
    const Json name = _bank(bank).value("name", Json(""));
    return name.is_string() ? name.get<std::string>() : std::string();
}

void CartBanks::set_name(int bank, const std::string& name) {
    if (!in_range(bank)) return;
    Json entry = _bank(bank);
    entry["name"] = name;
    _set_bank(bank, entry);
}

// Each field is judged alone: with mode "loud", level_db 20 and loop true stored, the mode stays
// overlap, the level becomes 12 and the loop still applies.
CartOptions CartBanks::options(int bank, std::string_view slot) const {
    CartOptions options;
    const Json carts = _bank(bank).value("carts", Json::object());
    if (!carts.is_object()) return options;
    const auto it = carts.find(std::string(slot));
    if (it == carts.end() || !it->is_object()) return options;
    const Json mode = it->value("mode", Json());
    if (mode.is_string())
        options.mode = cart_mode_from(mode.get<std::string>()).value_or(options.mode);
    const Json level = it->value("level_db", Json());
    if (level.is_number() && std::isfinite(level.get<double>()))
        options.level_db = std::clamp(level.get<double>(), -60.0, 12.0);
    const Json loop = it->value("loop", Json());
    if (loop.is_boolean()) options.loop = loop.get<bool>();
    return options;
}

void CartBanks::set_options(int bank, std::string_view slot, const CartOptions& options) {
    if (!in_range(bank) || options == this->options(bank, slot)) return;
    Json entry = _bank(bank);
    Json carts = entry.value("carts", Json::object());
    if (!carts.is_object()) carts = Json::object();
    // Default options are kept as no entry at all, which options() reads back as the defaults.
    if (options == CartOptions{}) {
        carts.erase(std::string(slot));
    } else {
        carts[std::string(slot)] = Json{{"mode", cart_mode_text(options.mode)},
                                        {"level_db", options.level_db},
                                        {"loop", options.loop}};
    }
    entry["carts"] = carts;
    _set_bank(bank, entry);
}

std::string CartBanks::sentence(int bank) const {
    const std::string n = name(bank);
    return "Bank " + std::to_string(bank) + (n.empty() ? "." : ": " + n + ".");
}

}  // namespace quorvel
