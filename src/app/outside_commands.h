#pragma once
// Runs on the interface thread what another start of the program, OSC or the media keys handed
// over: brings the window to the front and says that the program already runs, or runs a command
// of the table as its key or menu item would. Requests wait until the window is there and its
// session restored. What runs is only what the performer allowed: commands that start and stop
// sound, or, when widened in Settings, every command that opens no window; never a dialog, a
// menu or Exit. While a dialog or a menu is open only sound commands run, since the others could
// change what the dialog is working on; the media keys then not even those. Refusals are said
// and logged. UI thread only.
#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/instance.h"

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;

class OutsideCommands : public QObject {
  public:
    // Where a request came in. The media keys are refused whole while a dialog is open: a
    // headset's "play" is no reason to touch the show while the performer works in a dialog.
    enum class Door : std::uint8_t { second_start, osc, media_keys };

    struct Target {
        CommandRegistry* commands = nullptr;  // not owned
        Announcer* announcer = nullptr;       // not owned
        ActivityLog* log = nullptr;           // not owned
        std::function<void()> bring_to_front;
        std::function<bool()> dialog_open;
        // Whether the performer let other programs run more than sound commands.
        std::function<bool()> all_allowed;
    };

    // Requests that came before the window was ready, at most; later ones are dropped.
    static constexpr std::size_t MAX_WAITING = 16;

    explicit OutsideCommands(QObject* parent = nullptr);

    // Where requests go from now on; they still wait for `set_ready`.
    void attach(Target target);
    // Runs the requests that waited, in order, and every later one at once.
    void set_ready();
    void take(const OutsideRequest& request, Door door = Door::second_start);

  private:
    struct Waiting {
        OutsideRequest request;
        Door door;
    };
    void _run(const OutsideRequest& request, Door door);

    Target _target;
    bool _ready = false;
    std::vector<Waiting> _waiting;
};

}  // namespace quorvel
