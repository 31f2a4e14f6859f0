/*
 * Builds the two workspaces and their controllers, ties them together with lambdas and hooks, and
 * then keeps the window running. A key press passes the application-wide event filter first and
 * keyPressEvent last, and whatever the router makes of it runs through the command registry.
 * Region changes, by command or by focus that moves on its own, meet in _focus_region, which the
 * key routing reads. The construction order matters, since many controllers take references to
 * parts built before them. Closing asks first while something is on air, then saves before it
 * stops the engine.
 */
#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringList>
#include <QWindow>
#include <utility>

#include "announcer.h"
#include "audio/roles/routing.h"
#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/config.h"
#include "core/hotkeys.h"
#include "core/media_library.h"
#include "platform/right_control.h"
#include "platform/termination_signals.h"
#include "ui/commands/menu_bar.h"
#include "ui/controllers/add_media.h"
#include "ui/controllers/cue_audition.h"
#include "ui/controllers/engine_reports.h"
#include "ui/controllers/help_commands.h"
#include "ui/controllers/loudness_levels.h"
#include "ui/controllers/markers.h"
#include "ui/controllers/microphone_switch.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/on_air_status.h"
#include "ui/controllers/performance_mode.h"
#include "ui/controllers/session.h"
#include "ui/controllers/settings_launcher.h"
#include "ui/controllers/song_actions.h"
#include "ui/controllers/soundboard.h"
#include "ui/controllers/track_list.h"
#include "ui/controllers/update_ui.h"
#include "ui/engine_state.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/sfx_panel.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

// The two music sentences repeat texts that the music panel gives its widgets as accessible names,
// so a change here needs the same change there, or the spoken and the exposed wording drift apart.
QString region_sentence(Region region) {
    switch (region) {
        case Region::sfx:
            return QStringLiteral("Sound Effects window.");
        case Region::music_list:
            return QStringLiteral("Music and Background Music window. Track list.");
        case Region::music_controls:
            return QStringLiteral("Music playback controls. Page Up and Page Down adjust pitch.");
    }
    // Reached only by a value outside the three handled above; the announcer then gets an empty
    // text.
    return {};
}

// With a screen reader, Qt holds every key back until the accessibility registry has answered and
// then sends it again, but a menu's Alt+letter shortcut acts at once. A quick Alt+S can so open
// the menu before the Alt press that began it arrives, and that Alt would close the menu again.
// While a popup is open every new key goes to the popup's own window; an Alt addressed to another
// window then can only be one held back from before the popup opened.
bool is_held_back_alt(QObject* receiver, const QEvent& event) {
    // Qt marks an event that came from the window system as spontaneous and one sent again by the
    // program as not, so a live Alt press passes here.
    if (event.spontaneous() ||
        (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease)) {
        return false;
    }
    if (static_cast<const QKeyEvent&>(event).key() != Qt::Key_Alt) return false;
    const QWidget* popup = QApplication::activePopupWidget();
    auto* window = qobject_cast<QWindow*>(receiver);
    // Compares windows, not widgets: a receiver that is a widget gives a null window here, and its
    // event is never dropped.
    return popup && window && window != popup->windowHandle();
}

}  // namespace

MainWindow::MainWindow(EngineRoles engine, Config& config, MediaLibrary& library,
                       Announcer& announcer, ActivityLog& log, QWidget* parent)
    : QMainWindow(parent),
      _engine(engine),
      _config(config),
      _library(library),
      _announcer(announcer),
      _log(log) {
    setWindowTitle(fill("{0} {1}", {qs(APP_DISPLAY_NAME), qs(APP_VERSION)}));
    resize(860, 620);
    _updater = new Updater(*this, _announcer, _log, _seam, this);
    // Both facts are read at the moment the updater asks, so music or performance mode started
    // after construction counts.
    _updater->set_show_running([this] {
        return _engine.transport.is_playing() || _config.read(keys::ui::performance_mode);
    });

    // Made early because the capabilities take a reference to it, but started in the last step, so
    // no tick arrives while the window is half built.
    _state = new EngineState(_engine.transport, _engine.devices, this);
    // The panels come before the controllers: the soundboard, the track list and the deck take
    // references to them.
    _build_ui();
    _add_media = std::make_unique<AddMedia>(
        *this, _seam, _commands, [this] { return _focus_region; },
        [this](Region region) { focus_workspace(region); });
    auto restore_add_media_focus = [this] { _add_media->restore_focus(); };
    _soundboard =
        new Soundboard(_engine.devices, _engine.mixer, _engine.previews, _config, _announcer, _log,
                       *_sfx_panel, _seam, this, restore_add_media_focus);
    // The first hook uses _deck, which is built only afterwards because the deck itself takes
    // *_tracks. The lambda reads the member when it runs, so nothing may trigger play_selected
    // before the deck exists.
    _tracks = new TrackListController(
        _library, _config, _engine.transport, _announcer, _log, *_music_panel, _seam, this,
        TrackListController::Hooks{[this] { _deck->play_selected(); },
                                   [this] { _music_panel->track_list()->setFocus(); },
                                   restore_add_media_focus});
    _deck = new MusicDeck(_engine.devices, _engine.mixer, _engine.transport, _engine.previews,
                          _config, _library, _announcer, _log, *_music_panel, *_tracks, this);
    _microphone = new MicrophoneSwitch(_engine.microphone, _config, _announcer, _log, this);
    _markers = std::make_unique<Markers>(_engine.transport, _library, _announcer);
    _performance = std::make_unique<PerformanceMode>(_config, _announcer, *_tracks);
    _song_actions = new SongActions(_engine.transport, _engine.previews, _config, _library,
                                    _announcer, _log, *_deck, *_tracks, *_markers, _seam, this);
    _session = new Session(
        _config, _library, _log, _announcer, *_soundboard, _seam, this,
        Session::Hooks{[this] { _tracks->rebuild(); }, [this] { _tracks->refresh_queue_status(); },
                       [this] { _performance->apply(); }});
    // The context refers to the deck, the soundboard and the track list, so all three have to
    // exist by now. Its last entry lets a capability bring the window to the front.
    CapabilityContext context{_engine,
                              *_state,
                              _config,
                              _library,
                              _announcer,
                              _log,
                              _seam,
                              *this,
                              _commands,
                              *_deck,
                              *_soundboard,
                              *_tracks,
                              [this] {
                                  raise();
                                  activateWindow();
                              }};
    // The order of this list is also the order in which the capabilities bind and start; shutdown
    // and the destructor walk it backwards.
    for (MakeCapability make : capability_list()) _capabilities.push_back(make(context));
    _status = std::make_unique<OnAirStatus>(
        [this] {
            OnAirFacts facts;
            facts.now = _deck->now_playing();
            const auto& next = _library.next_queue();
            const auto& queue = _library.queue();
            // The next queue goes before the ordinary one: with b in next_queue and a, c in queue,
            // facts.next names b. With both empty it keeps its default. A file without a library
            // entry gets a name made from its path.
            if (!next.empty() || !queue.empty()) {
                const std::string& first = next.empty() ? queue.front() : next.front();
                const auto entry = _library.find_entry(first);
                facts.next = qs(entry ? entry->name : track_name_for(first, _library.path_rule()));
            }
            facts.stop_after = _deck->stop_after();
            facts.microphone = _microphone->on();
            for (const auto& capability : _capabilities) capability->on_air(facts);
            facts.performance_mode = _config.read(keys::ui::performance_mode);
            return facts;
        },
        _announcer);
    _tracks->rebuild();
    // These steps have a fixed order: _level_loudness creates _audition, which _bind_commands
    // dereferences, and the menu bar makes items only for commands already bound.
    _level_loudness();
    _bind_commands();
    _menus = std::make_unique<MenuBar>(*menuBar(), _commands, this);
    _menus->build();
    _session->restore_session();
    // Asked after the session restore, so the files measured are those the soundboard holds once
    // the restore is through.
    _levels->measure_all(_soundboard->assigned_files());
    for (const auto& capability : _capabilities) capability->start();

    if (_config.read(keys::ui::check_updates)) _updater->check_soon();

    // On the application object the filter sees the events of every object, and _route asks
    // _tracks for its search state, so it goes in only once the parts behind it exist.
    qApp->installEventFilter(this);
    _reports = new EngineReports(*_state, *_deck, _announcer, this);
    // Tick numbers count from 1 and a pace is met when the number divides evenly: if DRAIN_TICKS
    // were 5, the reports would be drained at ticks 5, 10 and 15, every 200 ms at 40 ms a tick.
    connect(_state, &EngineState::ticked, this, [this](const EngineTick& tick) {
        if (EngineState::on_pace(tick.number, LoudnessLevels::DRAIN_TICKS))
            _levels->drain_reports();
    });
    _state->start();
}

// The body runs while every other member and child object still exists, so a capability can reach
// the deck or the engine state during its own destruction. std::vector promises no order for
// destroying its elements, hence the popping from the back.
MainWindow::~MainWindow() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
    while (!_capabilities.empty()) _capabilities.pop_back();
}

// The focus goes to the sound effects panel because _focus_region starts as Region::sfx. The two
// must agree, or the first keys would be routed for a region the user is not in.
void MainWindow::_build_ui() {
    _stack = new QStackedWidget(this);
    _sfx_panel = new SfxPanel(*this, _stack);
    _music_panel = new MusicPanel(*this, _stack);
    _stack->addWidget(_sfx_panel);
    _stack->addWidget(_music_panel);
    setCentralWidget(_stack);
    _announcer.attach_announcement_label(statusBar());
    _sfx_panel->refresh_all(_config.read(keys::sfx::slot_files));
    _sfx_panel->setFocus(Qt::OtherFocusReason);
}

// Needs the deck, the soundboard, the track list and the song actions. The gain and cue functions
// handed out here look _levels up on each call, so they always ask for the current result instead
// of keeping a number from today's start.
void MainWindow::_level_loudness() {
    _levels = new LoudnessLevels(_config, _library, _config.path.parent_path() / "loudness.json",
                                 LoudnessAnalyser::DEFAULT_START_DELAY, this);
    _deck->set_gain([this](const std::string& path) { return _levels->track_gain(path); });
    _deck->set_analysis([this](const std::string& path) { return _levels->cues(path); },
                        [this](const std::string& path) { _levels->measure_soon(path); });
    _audition = std::make_unique<CueAudition>(
        _engine.devices, _engine.previews, *_tracks, _announcer,
        CueAudition::Analysis{
            [this](const std::string& path) { return _levels->cues(path); },
            [this](const std::string& path) { return _levels->measured(path).has_value(); },
            [this](const std::string& path) { return _levels->track_gain(path); },
            [this](const std::string& path) { _levels->measure_soon(path); }});
    _soundboard->set_gain([this](const std::string& path) { return _levels->effect_gain(path); });
    _song_actions->use_levels(*_levels);
    // The signals carry a QString, the levels take a std::string path; toStdString gives UTF-8.
    const auto soon = [this](const QString& path) { _levels->measure_soon(path.toStdString()); };
    connect(_soundboard, &Soundboard::assigned, this, soon);
    connect(_tracks, &TrackListController::added, this, soon);
}

// The handlers stay in _commands long after this call, so they may capture only what lives as
// long; the window's own ones capture just this.
void MainWindow::_bind_commands() {
    auto& c = _commands;
    c.bind(CommandId::view_sfx, [this] { focus_workspace(Region::sfx); });
    c.bind(CommandId::view_music, [this] { focus_workspace(Region::music_list); });
    c.bind(CommandId::next_region, [this] { navigate_tab(false); });
    c.bind(CommandId::previous_region, [this] { navigate_tab(true); });
    c.bind(CommandId::exit, [this] { close(); });
    // A key routed to this command counts as handled and does nothing more, because both key
    // stages use up whatever was routed.
    c.bind(CommandId::swallow, [] {});

    _add_media->bind(c);
    _soundboard->bind(c);
    _tracks->bind(c);
    _deck->bind(c);
    _audition->bind(c);
    _microphone->bind(c);
    _markers->bind(c);
    _song_actions->bind(c);
    _session->bind(c);
    _performance->bind(c);
    _updater->bind(c);
    for (const auto& capability : _capabilities) capability->bind(c);
    _status->bind(c);
    // HelpCommands is a temporary, gone after this statement, so the handlers it binds cannot rely
    // on the object itself. The same holds for SettingsLauncher below.
    HelpCommands{*this, _announcer, _log, _seam}.bind(c);
    SettingsDialog::ApplyHooks applied;
    applied.apply_performance_mode = [this] { _performance->apply(); };
    applied.set_mic_on = [this](bool on) { _microphone->set_on(on); };
    applied.reload_sound_effects = [this] { _soundboard->reload_sound_effects(); };
    // Gathered anew on each call, in capability order; a capability without a settings page is
    // left out.
    auto pages = [this] {
        std::vector<SettingsPage> found;
        for (const auto& capability : _capabilities) {
            if (auto page = capability->settings_page()) found.push_back(std::move(*page));
        }
        return found;
    };
    SettingsLauncher{*this, _seam, _config, _engine, _announcer, std::move(applied), pages}.bind(c);
}

// ---- focus regions ----

QWidget* MainWindow::_region_widget(Region region) const {
    // The sound effects region focuses its whole panel, while the two music regions focus
    // different parts of one page. That is why focus_workspace chooses the page and the widget
    // separately.
    switch (region) {
        case Region::sfx:
            return _sfx_panel;
        case Region::music_list:
            return _music_panel->track_list();
        case Region::music_controls:
            return _music_panel->controls();
    }
    return _sfx_panel;
}

void MainWindow::_announce_region(Region region) {
    _announcer.announce(region_sentence(region));
}

// Uses the region's enumerator value as its index, so REGION_CYCLE has to list the regions in
// enumerator order. Going back adds n - 1 instead of subtracting 1, which keeps the sum from
// turning negative: with n = 3 and at = 0, (0 + 2) % 3 gives 2, the last region.
void MainWindow::navigate_tab(bool reverse) {
    const int n = static_cast<int>(std::size(REGION_CYCLE));
    const int at = static_cast<int>(_focus_region);
    focus_workspace(REGION_CYCLE[(at + (reverse ? n - 1 : 1)) % n]);
}

// Announces even when the region is already the active one, so a repeated command still tells the
// user where they are.
void MainWindow::focus_workspace(Region region) {
    _focus_region = region;
    // Changing the page or the focus can call on_region_focus from a widget's focusInEvent. The
    // flag mutes those calls, so a widget focused on the way cannot overwrite _focus_region and
    // the region is announced once, below.
    _switching = true;
    QWidget* page = region == Region::sfx ? static_cast<QWidget*>(_sfx_panel) : _music_panel;
    if (_stack->currentWidget() != page) _stack->setCurrentWidget(page);
    _region_widget(region)->setFocus(Qt::OtherFocusReason);
    _switching = false;
    _announce_region(region);
}

// Serves focus that moves without a command, such as a mouse click on the track list. Focus that
// comes back to the same region, for instance after a dialog, is not announced again.
void MainWindow::on_region_focus(Region region) {
    if (_switching || region == _focus_region) return;
    _focus_region = region;
    _announce_region(region);
}

// ---- keys ----

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (is_held_back_alt(watched, *event)) return true;
    // Tab moves between the regions before the focused widget could move the focus inside one.
    if (event->type() == QEvent::KeyPress) {
        // Qt delivers a key to the QWindow before the widget; the cast gives null for the window,
        // and the key waits for its delivery to the widget.
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (widget && widget->window() == this && !QApplication::activePopupWidget()) {
            if (auto routed = _route(*key, KeyStage::before_widgets)) {
                _commands.run(*routed);
                // Returning true ends the delivery: neither the widget nor keyPressEvent sees the
                // key, so one press cannot run a second command there.
                return true;
            }
        } else if (widget) {
            // A dialog, a question or an open menu of ours: only the keys of every window.
            if (auto routed =
                    route_key_elsewhere(key->key(), key->modifiers(), key->isAutoRepeat())) {
                _commands.run(*routed);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

std::optional<RoutedKey> MainWindow::_route(const QKeyEvent& event, KeyStage stage) const {
    KeyInput input;
    input.region = _focus_region;
    input.key = event.key();
    input.modifiers = event.modifiers();
    input.auto_repeat = event.isAutoRepeat();
    input.search_open = _tracks->search_active();
    input.stage = stage;
    // Only a Control key is asked which side it is on; for other keys right_control keeps the
    // default of KeyInput.
    if (event.key() == Qt::Key_Control) input.right_control = platform::is_right_control(event);
    return route_key(input);
}

// The last stop of a key: it arrives here when the before_widgets stage routed nothing and the
// focused widget and its parents ignored it.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    const auto routed = _route(*event, KeyStage::after_widgets);
    if (!routed) {
        event->ignore();
        return;
    }
    event->accept();
    _commands.run(*routed);
}

// ---- close and shutdown ----

void MainWindow::closeEvent(QCloseEvent* event) {
    // Once shutdown has run, the window closes without a question.
    if (!_shutdown_done && !_may_close()) {
        event->ignore();
        return;
    }
    shutdown();
    event->accept();
}

// Paused music counts as on air too, and each capability can add a phrase of its own. Any answer
// but Yes keeps the window open.
bool MainWindow::_may_close() {
    QStringList on_air;
    const EngineStatus status = _engine.transport.status();
    if (status.playing) {
        on_air << (status.paused ? QStringLiteral("music is paused")
                                 : QStringLiteral("music is playing"));
    }
    for (const auto& capability : _capabilities) {
        if (auto what = capability->keeps_on_air()) on_air << *what;
    }
    if (on_air.isEmpty()) return true;
    // A second Alt+F4 while the question is open is no answer to it.
    if (_asking_to_close) return false;
    // Makes one sentence of the phrases: "music is playing", "x" and "y" become "music is playing,
    // x and y", and the next step turns the first letter into a capital.
    QString what = on_air.size() == 1
                       ? on_air.front()
                       : on_air.mid(0, on_air.size() - 1).join(QStringLiteral(", ")) +
                             QStringLiteral(" and ") + on_air.back();
    // Needs at least one character, so a capability that reports something must not return an
    // empty phrase.
    what[0] = what[0].toUpper();
    _asking_to_close = true;
    const auto answer =
        _seam.ask_yes_no(this, fill("Exit {0}", {qs(APP_DISPLAY_NAME)}),
                         fill("{0}. Exit {1} anyway?", {what, qs(APP_DISPLAY_NAME)}));
    _asking_to_close = false;
    if (answer == QMessageBox::Yes) return true;
    _log.write("Exit cancelled: the show is on air");
    _announcer.announce(QStringLiteral("Exit cancelled."));
    return false;
}

void MainWindow::shutdown() {
    if (_shutdown_done) return;
    // Set before the work starts, so a second call made while this one still runs returns at once.
    _shutdown_done = true;
    // A signal from here on ends the process: nothing would turn it into a quit any more.
    platform::end_quit_on_termination_signals();
    // The settings and the library first: whatever follows may wait on a disk or a server, and a
    // performer who ends a frozen program must not lose them.
    _config.save();
    _library.save();
    _library.flush();
    _levels->stop_soon();
    // With the timer stopped, no subscriber gets another tick while the parts behind it shut down.
    _state->stop();
    _reports->stop();
    // In reverse order of their start; the file is closed whole before the audio streams go, and
    // each waits a bounded time.
    for (auto at = _capabilities.rbegin(); at != _capabilities.rend(); ++at) (*at)->stop();
    try {
        _engine.devices.stop();
    } catch (...) {
        // Shutdown goes on to its last line.
    }
    _log.write("Application closed cleanly.");
    _announcer.announce(fill("{0} shutting down.", {qs(APP_NAME)}));
}

}  // namespace quorvel
