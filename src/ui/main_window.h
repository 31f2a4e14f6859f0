#pragma once
// The program's one top-level window and the composition root of the interface: it builds the two
// workspaces, the controllers and the menu bar, has every controller bind its commands, decides
// which focus region is active, routes every key that reaches it through the command table, and
// shuts the program down once. What a command does is in the controller that binds it.
// UI thread only.
#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio/roles/roles.h"
#include "ui/capabilities/capability.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/commands.h"
#include "ui/panels/region_host.h"
#include "ui/ui_seams.h"

class QStackedWidget;

namespace quorvel {

class ActivityLog;
class AddMedia;
class CueAudition;
class Announcer;
class Config;
class EngineReports;
class EngineState;
class LoudnessLevels;
class MediaLibrary;
class Markers;
class MenuBar;
class MicrophoneSwitch;
class MusicDeck;
class MusicPanel;
class OnAirStatus;
class PerformanceMode;
class TrackListController;
class Session;
class SongActions;
class SfxPanel;
class Soundboard;
class Updater;

class MainWindow : public QMainWindow, public RegionHost {
    Q_OBJECT
  public:
    MainWindow(EngineRoles engine, Config& config, MediaLibrary& library, Announcer& announcer,
               ActivityLog& log, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- focus regions ----
    void navigate_tab(bool reverse = false);
    // Shows the region's page, focuses its widget and says where the user is now.
    void focus_workspace(Region region);
    void on_region_focus(Region region) override;
    Region focus_region() const { return _focus_region; }

    // ---- shutdown ----
    // Runs once: stops the engine, saves the settings and the library, logs the clean close and
    // says goodbye.
    void shutdown();

    // ---- the parts, for tests ----
    CommandRegistry& commands() { return _commands; }
    MenuBar& menus() { return *_menus; }
    DialogSeam& seam() { return _seam; }
    Soundboard& soundboard() { return *_soundboard; }
    Session& session() { return *_session; }
    MusicDeck& deck() { return *_deck; }
    LoudnessLevels& levels() { return *_levels; }
    MicrophoneSwitch& microphone() { return *_microphone; }
    TrackListController& tracks() { return *_tracks; }
    Markers& markers() { return *_markers; }
    SongActions& song_actions() { return *_song_actions; }
    SfxPanel& sfx_panel() { return *_sfx_panel; }
    MusicPanel& music_panel() { return *_music_panel; }
    Updater& updater() { return *_updater; }
    PerformanceMode& performance() { return *_performance; }
    // A capability's controller, by its type.
    template <class Controller>
    Controller& capability() const {
        for (const auto& module : _capabilities) {
            if (auto* found = dynamic_cast<Controller*>(&module->controller())) return *found;
        }
        throw std::logic_error("no such capability");
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // While music, a recording or a stream is on air, asks before the window closes; true when
    // it may close.
    bool _may_close();
    void _build_ui();
    // Every start takes its levelled gain; new files are measured first.
    void _level_loudness();
    // The window's own rows (the workspaces, Tab, Exit) and every controller's.
    void _bind_commands();
    void _announce_region(Region region);
    QWidget* _region_widget(Region region) const;
    // What a key means here at `stage`, with the state the router needs.
    std::optional<RoutedKey> _route(const QKeyEvent& event, KeyStage stage) const;

    EngineRoles _engine;
    Config& _config;
    MediaLibrary& _library;
    Announcer& _announcer;
    ActivityLog& _log;

    Region _focus_region = Region::sfx;
    bool _switching = false;
    bool _shutdown_done = false;
    bool _asking_to_close = false;

    DialogSeam _seam;
    CommandRegistry _commands;
    QStackedWidget* _stack = nullptr;
    SfxPanel* _sfx_panel = nullptr;
    MusicPanel* _music_panel = nullptr;
    std::unique_ptr<MenuBar> _menus;
    Soundboard* _soundboard = nullptr;        // child QObject
    Session* _session = nullptr;              // child QObject
    TrackListController* _tracks = nullptr;   // child QObject
    MusicDeck* _deck = nullptr;               // child QObject
    MicrophoneSwitch* _microphone = nullptr;  // child QObject
    std::unique_ptr<Markers> _markers;
    std::unique_ptr<PerformanceMode> _performance;
    std::unique_ptr<AddMedia> _add_media;
    std::unique_ptr<CueAudition> _audition;
    Updater* _updater = nullptr;           // child QObject
    SongActions* _song_actions = nullptr;  // child QObject
    EngineState* _state = nullptr;         // child QObject; the one tick of the interface
    EngineReports* _reports = nullptr;     // child QObject
    LoudnessLevels* _levels = nullptr;     // child QObject
    // Built in the order of the capability list, destroyed in reverse.
    std::vector<std::unique_ptr<Capability>> _capabilities;
    std::unique_ptr<OnAirStatus> _status;
};

}  // namespace quorvel
