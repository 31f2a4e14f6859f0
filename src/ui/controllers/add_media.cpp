/*
 * Asks in a small popup what kind of media to add and hands the choice to the matching command,
 * after noting the region the focus has to go back to.
 */
#include "add_media.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <utility>

#include "ui/commands/command_registry.h"
#include "ui/ui_seams.h"

namespace quorvel {

AddMedia::AddMedia(QMainWindow& window, DialogSeam& seam, const CommandRegistry& commands,
                   CurrentRegion current, FocusRegion focus)
    : _window(window),
      _seam(seam),
      _commands(commands),
      _current(std::move(current)),
      _focus(std::move(focus)) {}

void AddMedia::bind(CommandRegistry& c) {
    c.bind(CommandId::add_media, [this] { open(); });
}

void AddMedia::open() {
    // Taken before the popup opens, while the region the user came from is still the current one.
    _origin = _current();
    QMenu popup(&_window);
    QAction* music = popup.addAction(QStringLiteral("Background Music / Music"));
    QAction* effects = popup.addAction(QStringLiteral("Sound Effects"));
    QMenuBar* bar = _window.menuBar();
    const QPoint at = bar->isVisible() ? bar->mapToGlobal(bar->rect().bottomLeft())
                                       : _window.mapToGlobal(QPoint(0, 0));
    QAction* chosen = _seam.popup(popup, at);
    if (chosen && chosen == music) {
        _commands.run(CommandId::add_music);
    } else if (chosen && chosen == effects) {
        _commands.run(CommandId::add_sound_effect);
    } else {
        // The popup was dismissed: no add flow follows that would give the focus back, so it
        // happens here.
        restore_focus();
    }
}

void AddMedia::restore_focus() {
    if (!_origin) return;
    _focus(*_origin == Region::sfx ? Region::sfx : Region::music_list);
}

}  // namespace quorvel
