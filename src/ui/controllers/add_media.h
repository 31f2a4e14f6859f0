#pragma once
// The Add Media popup (Alt+P, File menu): music or a sound effect. An add flow it starts gives the
// focus back to the workspace the popup was opened from when it ends, whatever its outcome.
// UI thread only.
#include <functional>
#include <optional>

#include "ui/commands/commands.h"

class QMainWindow;

namespace quorvel {

class CommandRegistry;
struct DialogSeam;

class AddMedia {
  public:
    using CurrentRegion = std::function<Region()>;
    using FocusRegion = std::function<void(Region)>;

    // `commands` runs the chosen add flow; the popup hangs below `window`'s menu bar.
    AddMedia(QMainWindow& window, DialogSeam& seam, const CommandRegistry& commands,
             CurrentRegion current, FocusRegion focus);

    void bind(CommandRegistry& commands);

    void open();
    // Back to the workspace the popup was opened from (the track list for the music regions);
    // nothing when no popup was opened.
    void restore_focus();

  private:
    QMainWindow& _window;
    DialogSeam& _seam;
    const CommandRegistry& _commands;
    CurrentRegion _current;
    FocusRegion _focus;
    std::optional<Region> _origin;
};

}  // namespace quorvel
