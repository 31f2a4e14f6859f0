#pragma once
// Builds the menu bar from the command table: one QAction per bound command, in table order,
// separators collapsed where the items between them are not there (yet). Checkable items keep
// their check marks here; the controllers set them without re-running the command.
#include <QObject>
#include <map>

#include "ui/command_registry.h"
#include "ui/commands.h"

class QAction;
class QMenuBar;
class QMenu;

namespace quorvel {

class MenuBar : public QObject {
    Q_OBJECT
  public:
    // `registry` must outlive the menus; the actions run its handlers when triggered.
    MenuBar(QMenuBar& bar, const CommandRegistry& registry, QObject* parent = nullptr);

    // (Re)builds every menu from the table and the commands bound now.
    void build();

    // The item of a command (its first one when it appears twice), or null.
    QAction* action(CommandId id) const;
    QMenu* menu(std::string_view title) const;
    // Sets a check mark without running the command. Performance mode is the exception that
    // proves the rule: its item runs the toggle whenever its state changes, by design.
    void set_checked(CommandId id, bool checked);

  private:
    QMenuBar& _bar;
    const CommandRegistry& _registry;
    std::map<CommandId, QAction*> _actions;
    std::map<std::string, QMenu*, std::less<>> _menus;
};

}  // namespace quorvel
