#pragma once
// A capability: one feature beyond the deck and the cart wall, whole in its own folder (its
// controller, its dialogs, its settings page and its module). The module tells the window what
// the capability brings; the window builds every module of the one list (capability_list.cpp)
// in order, binds their commands, starts them once the window stands and stops them in reverse
// order at shutdown. The command rows themselves stay in the one command table, which the menus,
// the key routing, the shortcut reference and the manual are all built and checked from.
// UI thread only.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "audio/roles/roles.h"
#include "ui/dialogs/settings/settings_tab.h"

class QObject;
class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class EngineState;
class Config;
class MediaLibrary;
class MusicDeck;
class Soundboard;
class TrackListController;
struct DialogSeam;
class HeadphoneSpeech;
class ShowLog;
class TagReader;
struct OnAirFacts;

// What the window hands every module: the engine's roles and the parts a capability may use.
struct CapabilityContext {
    EngineRoles engine;
    // Every tick of it: a capability that follows the engine subscribes here.
    EngineState& state;
    Config& config;
    MediaLibrary& library;
    Announcer& announcer;
    ActivityLog& log;
    DialogSeam& seam;
    QWidget& window;  // the main window: parent of dialogs, owner of the controllers
    CommandRegistry& commands;
    MusicDeck& deck;
    Soundboard& soundboard;
    TrackListController& tracks;
    // Brings the window to the front (a command from outside that opens something).
    std::function<void()> raise_window;
    // Speech in the headphones, once the time calls (built before the capabilities that use
    // it) have put theirs here.
    HeadphoneSpeech* headphones = nullptr;
    // The show log (the recording's) and the library's tags, once their capabilities (built
    // before the ones that use them) have put theirs here.
    ShowLog* show_log = nullptr;
    TagReader* tags = nullptr;
};

class Capability {
  public:
    virtual ~Capability() = default;
    // The controller tests and the program's start reach the capability through.
    virtual QObject& controller() = 0;
    // Binds the command table's rows the capability carries out.
    virtual void bind(CommandRegistry& commands) = 0;
    // Its page in Settings; nothing when it has none.
    virtual std::optional<SettingsPage> settings_page() { return std::nullopt; }
    // Once the window stands; and at shutdown, in the list's reverse order. A stop waits at most
    // its own deadline.
    virtual void start() {}
    virtual void stop() {}
    // What it has on air, for the status key.
    virtual void on_air(OnAirFacts&) const {}
    // What Exit must ask about while it is on air ("a recording is running"); nothing otherwise.
    virtual std::optional<QString> keeps_on_air() const { return std::nullopt; }
};

using MakeCapability = std::unique_ptr<Capability> (*)(CapabilityContext& context);

// Every capability, in the order they are built, started and their pages shown.
std::span<const MakeCapability> capability_list();

}  // namespace quorvel
