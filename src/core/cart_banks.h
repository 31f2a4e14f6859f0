#pragma once
// Banks of carts as the settings keep them: bank 1 is the slot map the soundboard always had
// (sfx/slots, untouched), banks 2 to 10 and every bank's name and cart options live in our own
// section (banks/list), written only when one of them changes. A cart's engine label names its
// bank unless it is in bank 1 ("q", "3:q"), so that every cart of every bank is one voice label.
// UI thread only (it reads and writes the settings).
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"

namespace quorvel {

inline constexpr int BANKS = 10;

// How a cart plays when its key is pressed again while it sounds.
enum class CartMode {
    overlap,  // another copy starts over it
    restart,  // it starts again from the top
    toggle,   // the second press fades it out
};

std::string_view cart_mode_text(CartMode mode);  // "overlap", as stored
std::optional<CartMode> cart_mode_from(std::string_view text);
std::string cart_mode_words(CartMode mode);  // "overlap", "restart", "stop on second press"

struct CartOptions {
    CartMode mode = CartMode::overlap;
    double level_db = 0.0;  // -60 to +12
    bool loop = false;
    bool operator==(const CartOptions&) const = default;
};

// "3:q" for a cart of bank 3, "q" for bank 1; and back, with the bank 0 for a label that names
// none (the bank in use). Nothing for what is not a cart.
std::string cart_label(int bank, std::string_view slot);
struct CartAddress {
    int bank = 0;
    std::string slot;
};
std::optional<CartAddress> parse_cart(std::string_view label);

class CartBanks {
  public:
    explicit CartBanks(Config& config) : _config(config) {}

    // The bank in use, 1 to 10.
    int current() const;
    void set_current(int bank);
    // Label to path, as sfx/slots holds bank 1's.
    Json slot_map(int bank) const;
    void set_slot_map(int bank, const Json& slot_map);
    std::string name(int bank) const;
    void set_name(int bank, const std::string& name);
    CartOptions options(int bank, std::string_view slot) const;
    void set_options(int bank, std::string_view slot, const CartOptions& options);
    // "Bank 3: Drops." or "Bank 3." without a name.
    std::string sentence(int bank) const;

  private:
    Json _bank(int bank) const;
    void _set_bank(int bank, const Json& value);

    Config& _config;
};

}  // namespace quorvel
