#include "menu_bar.h"

#include <QAction>
#include <QActionGroup>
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
        connect(menu, &QMenu::aboutToShow, this, &MenuBar::refresh_checks);
        _menus.emplace(std::string(title), menu);
    }
    struct Submenu {
        QMenu* menu;
        QActionGroup* choices;
    };
    std::map<std::string, Submenu, std::less<>> submenus;
    for (const MenuItem& item : menu_items()) {
        QMenu* menu = _menus.at(std::string(item.menu));
        QActionGroup* choices = nullptr;
        if (!item.submenu.empty()) {
            auto found = submenus.find(item.submenu);
            if (found == submenus.end()) {
                QMenu* submenu = menu->addMenu(qs(item.submenu));
                connect(submenu, &QMenu::aboutToShow, this, &MenuBar::refresh_checks);
                // The checkable items of a submenu are one choice: checking one unchecks the
                // others, and checking it again leaves it checked.
                auto* group = new QActionGroup(submenu);
                group->setExclusive(true);
                found = submenus.emplace(std::string(item.submenu), Submenu{submenu, group}).first;
            }
            menu = found->second.menu;
            choices = found->second.choices;
        }
        if (item.id == CommandId::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(qs(item.text));
        if (!item.shortcut.empty()) {
            action->setShortcut(QKeySequence(qs(item.shortcut)));
            // Shown and read out with the item, but only an open menu acts on it: everywhere
            // else the key router has the key.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        if (!item.status_tip.empty()) action->setStatusTip(qs(item.status_tip));
        if (item.checkable) {
            action->setCheckable(true);
            if (choices) choices->addAction(action);
        }
        const CommandId id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { _registry.run(id); });
        _actions.emplace(id, action);
    }
    refresh_checks();
}

void MenuBar::refresh_checks() {
    for (const auto& [id, action] : _actions) {
        if (!action->isCheckable()) continue;
        // Items run their command when triggered, not when their state changes: setting the
        // state here runs nothing. Signals stay on, so an exclusive group knows its checked item.
        if (auto state = _registry.checked(id)) action->setChecked(*state);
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

}  // namespace quorvel
