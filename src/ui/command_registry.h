#pragma once
// What each command of the table does: controllers bind their operations here, and the menus and
// the key handling run them by id. A command nobody bound yet has no menu item and its key does
// nothing. UI thread only.
#include <functional>
#include <map>

#include "ui/commands.h"

namespace quorvel {

class CommandRegistry {
  public:
    using Handler = std::function<void()>;

    // Replaces an earlier binding of the same command.
    void bind(CommandId id, Handler handler) { _handlers[id] = std::move(handler); }
    bool bound(CommandId id) const { return _handlers.count(id) != 0; }
    // False when the command is not bound.
    bool run(CommandId id) const {
        auto it = _handlers.find(id);
        if (it == _handlers.end()) return false;
        it->second();
        return true;
    }

  private:
    std::map<CommandId, Handler> _handlers;
};

}  // namespace quorvel
