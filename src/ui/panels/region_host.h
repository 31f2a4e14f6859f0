#pragma once
// What a region widget needs of the main window: to report that the focus arrived in its region,
// and to move to the next region when Tab reaches it past the window's own filter.
#include <QKeyEvent>

#include "ui/commands/commands.h"

namespace quorvel {

class RegionHost {
  public:
    virtual void on_region_focus(Region region) = 0;
    virtual void navigate_tab(bool reverse = false) = 0;

  protected:
    ~RegionHost() = default;
};

// Tab or Shift+Tab without Control or Alt: the keys that move between regions.
inline bool is_region_tab(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

}  // namespace quorvel
