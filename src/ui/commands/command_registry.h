#pragma once
// What each command of the table does: every controller binds the rows it owns with its own
// `bind(CommandRegistry&)`, and the key router, the menus and any other control run them by id.
// A checkable command also says how to read its state, which the menus ask when they open.
// UI thread only.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/commands/commands.h"

namespace quorvel {

class CommandRegistry {
  public:
    using Handler = std::function<void()>;
    using SlotHandler = std::function<void(std::string_view slot)>;
    using CheckedState = std::function<bool()>;

    // Replaces an earlier binding of the same command.
    void bind(CommandId id, Handler handler) { _handlers[id] = std::move(handler); }
    // The handler of `trigger_slot`, which is told the slot.
    void bind_slots(SlotHandler handler) { _slots = std::move(handler); }
    // A command told what it acts on (a cart to stop, a bank to choose).
    void bind_argued(CommandId id, SlotHandler handler) { _argued[id] = std::move(handler); }
    void bind_checked(CommandId id, CheckedState state) { _checked[id] = std::move(state); }

    // Runs a command (a slot key with its slot). False when nothing is bound to it.
    bool run(const RoutedKey& routed) const {
        if (routed.id == CommandId::trigger_slot) {
            if (!_slots) return false;
            _slots(routed.slot);
            return true;
        }
        if (auto argued = _argued.find(routed.id); argued != _argued.end()) {
            argued->second(routed.slot);
            return true;
        }
        auto it = _handlers.find(routed.id);
        if (it == _handlers.end()) return false;
        it->second();
        return true;
    }
    bool run(CommandId id) const { return run(RoutedKey{id, {}}); }

    // The state a checkable command reads now, or nothing when it has none.
    std::optional<bool> checked(CommandId id) const {
        auto it = _checked.find(id);
        if (it == _checked.end()) return std::nullopt;
        return it->second();
    }

    // Commands of the menu and key rows that nobody bound: empty once the window is built.
    std::vector<CommandId> unbound() const {
        std::vector<CommandId> out;
        auto note = [&](CommandId id) {
            const bool bound = id == CommandId::trigger_slot
                                   ? bool(_slots)
                                   : _handlers.count(id) != 0 || _argued.count(id) != 0;
            if (id != CommandId::separator && !bound &&
                std::find(out.begin(), out.end(), id) == out.end()) {
                out.push_back(id);
            }
        };
        for (const MenuItem& item : menu_items()) note(item.id);
        for (const KeyBinding& row : key_bindings()) note(row.id);
        return out;
    }

  private:
    std::map<CommandId, Handler> _handlers;
    std::map<CommandId, CheckedState> _checked;
    SlotHandler _slots;
    std::map<CommandId, SlotHandler> _argued;
};

}  // namespace quorvel
