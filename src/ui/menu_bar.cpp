/*
 * Turns the command table into Qt menus and remembers the menus and items it made for later
 * lookup. build() first makes a menu for each title, then walks the table once and adds an item
 * just when the registry has a handler bound for it, so commands have to be bound before build()
 * runs. The other methods read the stored maps and do nothing, or give null, for what build() left
 * out.
 */
#include "menu_bar.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "ui/sentence.h"

namespace quorvel {

MenuBar::MenuBar(QMenuBar& bar, const CommandRegistry& registry, QObject* parent)
    : QObject(parent), _bar(bar), _registry(registry) {}

void MenuBar::build() {
    _bar.clear();
    _actions.clear();
    _menus.clear();
    for (std::string_view title : menu_titles()) {
        QMenu* menu = _bar.addMenu(qs(title));
        _menus.emplace(std::string(title), menu);
    }
    std::map<std::string, QMenu*, std::less<>> submenus;
    // A separator is added only between two present items.
    std::map<QMenu*, bool> separator_wanted;
    for (const MenuItem& item : menu_items()) {
        // at() throws std::out_of_range when an item names a menu that menu_titles() does not
        // list, so the two have to agree.
        QMenu* menu = _menus.at(std::string(item.menu));
        if (!item.submenu.empty()) {
            auto found = submenus.find(item.submenu);
            if (found == submenus.end()) {
                // A submenu is created by its first bound item, so one whose commands are all
                // unbound never appears.
                if (item.id == CommandId::separator) continue;
                if (!_registry.bound(item.id)) continue;
                if (separator_wanted[menu]) menu->addSeparator();
                separator_wanted[menu] = false;
                found = submenus.emplace(std::string(item.submenu), menu->addMenu(qs(item.submenu)))
                            .first;
            }
            menu = found->second;
        }
        if (item.id == CommandId::separator) {
            // This only notes the wish. With A, separator, unbound B, separator, C, the wish is
            // set twice and C draws a single line.
            if (!menu->actions().isEmpty()) separator_wanted[menu] = true;
            continue;
        }
        if (!_registry.bound(item.id)) continue;
        if (separator_wanted[menu]) menu->addSeparator();
        separator_wanted[menu] = false;

        QAction* action = menu->addAction(qs(item.text));
        if (!item.shortcut.empty()) action->setShortcut(QKeySequence(qs(item.shortcut)));
        if (!item.status_tip.empty()) action->setStatusTip(qs(item.status_tip));
        const CommandId id = item.id;
        if (item.checkable) {
            action->setCheckable(true);
        }
        if (id == CommandId::performance_mode) {
            // The item reports every change of its check state, also one made by the program.
            connect(action, &QAction::toggled, this, [this, id] { _registry.run(id); });
        } else {
            connect(action, &QAction::triggered, this, [this, id] { _registry.run(id); });
        }
        _actions.emplace(id, action);
    }
}

QAction* MenuBar::action(CommandId id) const {
    auto it = _actions.find(id);
    return it == _actions.end() ? nullptr : it->second;
}

QMenu* MenuBar::menu(std::string_view title) const {
    auto it = _menus.find(title);
    return it == _menus.end() ? nullptr : it->second;
}

void MenuBar::set_checked(CommandId id, bool checked) {
    // Setting the state an item already has emits nothing, so performance mode runs its handler
    // only on a real change.
    if (QAction* a = action(id)) a->setChecked(checked);
}

}  // namespace quorvel
