#pragma once
// Builds the menu bar from the command table: one QAction per menu row, in table order. An item
// runs its command through the registry; a checkable item reads its state from the registry each
// time its menu opens. Items show their shortcut, but the key itself goes through the window's
// key router like every other key. UI thread only.
#include <QObject>
#include <map>

#include "ui/commands/command_registry.h"
#include "ui/commands/commands.h"

class QAction;
class QMenuBar;
class QMenu;

namespace quorvel {

class MenuBar : public QObject {
    Q_OBJECT
  public:
    // `registry` must outlive the menus; the actions run its handlers when triggered.
    MenuBar(QMenuBar& bar, const CommandRegistry& registry, QObject* parent = nullptr);

    // Builds every menu from the table. The commands should be bound by then: the check marks
    // are read at once.
    void build();

    // The item of a command (its first one when it appears twice), or null.
    QAction* action(CommandId id) const;
    QMenu* menu(std::string_view title) const;
    // Every checkable item takes the state its command reads now, without running it.
    void refresh_checks();

  private:
    QMenuBar& _bar;
    const CommandRegistry& _registry;
    std::map<CommandId, QAction*> _actions;
    std::map<std::string, QMenu*, std::less<>> _menus;
};

}  // namespace quorvel
