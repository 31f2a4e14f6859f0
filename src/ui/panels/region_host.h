#pragma once
// What a region widget needs of the main window: to report that the focus arrived in its region.
// Tab between the regions is a row of the command table, taken by the window before any widget.
#include "ui/commands/commands.h"

namespace quorvel {

class RegionHost {
  public:
    virtual void on_region_focus(Region region) = 0;

  protected:
    ~RegionHost() = default;
};

}  // namespace quorvel
