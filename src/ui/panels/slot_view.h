#pragma once
// What the soundboard needs of the cart wall: to show what a slot holds. The Sound Effects panel
// implements it. UI thread only.
#include <QString>
#include <optional>
#include <string_view>

#include "core/setting_keys.h"

namespace quorvel {

class SlotView {
  public:
    // The slot's sound by name, or the empty state; a label without a slot is ignored.
    virtual void update_slot(std::string_view label, const std::optional<QString>& name) = 0;
    // Every slot from a slot map (label to path): the file's base name, or empty.
    virtual void refresh_all(const Json& slot_map) = 0;
    // Which bank of carts the slots show: "Bank 3: Drops".
    virtual void show_bank(const QString& text) { (void)text; }

  protected:
    ~SlotView() = default;
};

}  // namespace quorvel
