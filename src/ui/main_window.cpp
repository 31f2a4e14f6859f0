#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QWindow>
#include <utility>

#include "announcer.h"
#include "audio/engine.h"
#include "audio/routing.h"
#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/config.h"
#include "core/media_library.h"
#include "platform/right_control.h"
#include "platform/termination_signals.h"
#include "ui/dialogs/recently_played_dialog.h"
#include "ui/dialogs/track_settings_dialog.h"
#include "ui/help_commands.h"
#include "ui/markers.h"
#include "ui/menu_bar.h"
#include "ui/microphone_switch.h"
#include "ui/music_deck.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/sfx_panel.h"
#include "ui/sentence.h"
#include "ui/session.h"
#include "ui/settings_launcher.h"
#include "ui/song_actions.h"
#include "ui/soundboard.h"
#include "ui/track_list.h"
#include "ui/update_ui.h"

namespace quorvel {

namespace {

QString region_sentence(Region region) {
    switch (region) {
        case Region::sfx:
            return QStringLiteral("Sound Effects window.");
        case Region::music_list:
            return QStringLiteral("Music and Background Music window. Track list.");
        case Region::music_controls:
            return QStringLiteral("Music playback controls. Page Up and Page Down adjust pitch.");
    }
    return {};
}

// With a screen reader, Qt holds every key back until the accessibility registry has answered and
// then sends it again, but a menu's Alt+letter shortcut acts at once. A quick Alt+S can so open
// the menu before the Alt press that began it arrives, and that Alt would close the menu again.
// While a popup is open every new key goes to the popup's own window; an Alt addressed to another
// window then can only be one held back from before the popup opened.
bool is_held_back_alt(QObject* receiver, const QEvent& event) {
    if (event.spontaneous() ||
        (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease)) {
        return false;
    }
    if (static_cast<const QKeyEvent&>(event).key() != Qt::Key_Alt) return false;
    const QWidget* popup = QApplication::activePopupWidget();
    auto* window = qobject_cast<QWindow*>(receiver);
    return popup && window && window != popup->windowHandle();
}

}  // namespace

MainWindow::MainWindow(AudioEngine& engine, Config& config, MediaLibrary& library,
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
    _updater->set_show_running(
        [this] { return _engine.is_playing() || _config.read(keys::ui::performance_mode, false); });

    _build_ui();
    _soundboard = new Soundboard(_engine, _config, _announcer, _log, *_sfx_panel, _seam, this,
                                 [this] { _restore_add_media_focus(); });
    _tracks = new TrackListController(
        _library, _config, _engine, _announcer, _log, *_music_panel, _seam, this,
        TrackListController::Hooks{[this] { _deck->play_selected(); },
                                   [this] { _music_panel->track_list()->setFocus(); },
                                   [this] { _restore_add_media_focus(); }});
    _deck = new MusicDeck(_engine, _config, _library, _announcer, _log, *_music_panel, *_tracks,
                          this, MusicDeck::Hooks{[this] { _refresh_routing_checks(); }});
    _microphone = new MicrophoneSwitch(_engine, _config, _announcer, _log, this);
    _markers = std::make_unique<Markers>(_engine, _library, _announcer);
    _song_actions = new SongActions(_engine, _config, _library, _announcer, _log, *_deck, *_tracks,
                                    _seam, this);
    _session = new Session(
        _config, _library, _log, _announcer, *_soundboard, _seam, this,
        Session::Hooks{[this] { _rebuild_music_list(); }, [this] { _refresh_queue_status(); },
                       [this] { _apply_performance_mode(); },
                       [this] { _refresh_routing_checks(); }});
    _rebuild_music_list();
    _menus = std::make_unique<MenuBar>(*menuBar(), _commands, this);
    _bind_commands();
    rebuild_menus();

    _session->restore_session();

    if (_config.read(keys::ui::check_updates, true)) {
        _update_timer = new QTimer(this);
        _update_timer->setObjectName(QStringLiteral("automatic_update_check"));
        _update_timer->setSingleShot(true);
        connect(_update_timer, &QTimer::timeout, this, [this] { _updater->check(false); });
        _update_timer->start(Updater::AUTOMATIC_CHECK_DELAY_MS);
    }

    qApp->installEventFilter(this);
    _poll_timer.setInterval(100);
    connect(&_poll_timer, &QTimer::timeout, this, &MainWindow::_poll_engine_events);
    _poll_timer.start();
}

MainWindow::~MainWindow() {
    if (qApp) qApp->removeEventFilter(this);
}

void MainWindow::_build_ui() {
    _stack = new QStackedWidget(this);
    _sfx_panel = new SfxPanel(*this, _stack);
    _music_panel = new MusicPanel(*this, _stack);
    _stack->addWidget(_sfx_panel);
    _stack->addWidget(_music_panel);
    setCentralWidget(_stack);
    _announcer.attach_announcement_label(statusBar());
    _sfx_panel->refresh_all(_config.read(keys::sfx::slot_files, Json::object()));
    _sfx_panel->setFocus(Qt::OtherFocusReason);
}

void MainWindow::_bind_commands() {
    auto& c = _commands;
    c.bind(CommandId::add_media, [this] { _open_add_media(); });
    c.bind(CommandId::backup_session, [this] { _session->backup_session(); });
    c.bind(CommandId::exit, [this] { close(); });
    c.bind(CommandId::add_sound_effect, [this] { _soundboard->add_sound_effect(); });
    c.bind(CommandId::show_assignments, [this] { _soundboard->show_assignments(); });
    c.bind(CommandId::view_sfx, [this] { _focus_workspace(Region::sfx); });
    c.bind(CommandId::view_music, [this] { _focus_workspace(Region::music_list); });
    c.bind(CommandId::stop_all_sfx, [this] { _soundboard->stop_all(); });
    c.bind(CommandId::restore_backup, [this] { _session->restore_from_backup(); });
    c.bind(CommandId::sfx_volume_down, [this] { _soundboard->change_volume(-1); });
    c.bind(CommandId::sfx_volume_up, [this] { _soundboard->change_volume(+1); });
    // The Settings menu and the Audio menu open the settings dialog.
    SettingsDialog::ApplyHooks applied;
    applied.apply_performance_mode = [this] { _apply_performance_mode(); };
    applied.set_mic_on = [this](bool on) { _microphone->set_on(on); };
    applied.reload_sound_effects = [this] { reload_sound_effects(); };
    bind_settings_commands(c, {*this, _seam, _config, _engine, _announcer, std::move(applied)});

    // The track list.
    c.bind(CommandId::add_music, [this] { _tracks->add_music(); });
    c.bind(CommandId::delete_selected, [this] { _tracks->delete_selected(); });
    c.bind(CommandId::cycle_sort, [this] { _tracks->cycle_sort(); });
    c.bind(CommandId::toggle_search, [this] { _tracks->toggle_search(); });
    c.bind(CommandId::close_search, [this] {
        if (_tracks->search_active()) _tracks->toggle_search();
    });

    // The music deck.
    c.bind(CommandId::play_selected, [this] { _deck->play_selected(); });
    c.bind(CommandId::stop_music, [this] { _deck->stop_music(); });
    c.bind(CommandId::fade_stop_music, [this] { _deck->fade_stop_music(); });
    c.bind(CommandId::reverb_stop_music, [this] { _deck->reverb_stop_music(); });
    c.bind(CommandId::queue_selected, [this] { _deck->queue_selected(); });
    c.bind(CommandId::toggle_loop, [this] { _deck->toggle_loop(); });
    c.bind(CommandId::toggle_cue, [this] { _deck->toggle_cue(); });
    c.bind(CommandId::announce_time, [this] { _deck->announce_time(); });
    for (const auto& [id, mode] : ROUTING_ITEMS)
        c.bind(id, [this, mode] { _deck->set_routing(mode); });
    c.bind(CommandId::cycle_routing, [this] { _deck->cycle_routing(); });
    c.bind(CommandId::stop_everything, [this] { _deck->stop_everything(); });
    c.bind(CommandId::emergency_stop, [this] { _deck->emergency_stop(); });
    c.bind(CommandId::toggle_pause, [this] { _deck->toggle_pause(); });
    c.bind(CommandId::toggle_mic, [this] { _microphone->toggle(); });
    c.bind(CommandId::music_volume_down, [this] { _deck->change_volume(-1); });
    c.bind(CommandId::music_volume_up, [this] { _deck->change_volume(+1); });
    c.bind(CommandId::pitch_up, [this] { _deck->change_pitch(+1); });
    c.bind(CommandId::pitch_down, [this] { _deck->change_pitch(-1); });

    // Markers of the playing track.
    c.bind(CommandId::set_hot_cue, [this] { _markers->set_hot_cue(); });
    c.bind(CommandId::jump_hot_cue, [this] { _markers->jump_to_hot_cue(); });
    c.bind(CommandId::set_intro, [this] { _markers->set_or_clear(Markers::Kind::intro, false); });
    c.bind(CommandId::clear_intro, [this] { _markers->set_or_clear(Markers::Kind::intro, true); });
    c.bind(CommandId::set_outro, [this] { _markers->set_or_clear(Markers::Kind::outro, false); });
    c.bind(CommandId::clear_outro, [this] { _markers->set_or_clear(Markers::Kind::outro, true); });

    bind_help_commands(c, HelpServices{*this, _announcer, _log, _seam, *_updater});
    // Song actions and the track dialogs.
    c.bind(CommandId::song_actions, [this] { _song_actions->open(); });
    c.bind(CommandId::recently_played, [this] { _open_recently_played(); });
    c.bind(CommandId::track_settings, [this] { _open_track_settings(); });

    c.bind(CommandId::performance_mode, [this] {
        if (QAction* item = _menus->action(CommandId::performance_mode)) {
            _toggle_performance_mode(item->isChecked());
        } else {
            _toggle_performance_mode();
        }
    });
}

void MainWindow::rebuild_menus() {
    _menus->build();
    _refresh_routing_checks();
    // Set before anything listens, so building never runs the toggle.
    if (QAction* item = _menus->action(CommandId::performance_mode)) {
        const QSignalBlocker quiet(item);
        item->setChecked(_config.read(keys::ui::performance_mode, false));
    }
    // A menu with nothing in it yet is left out rather than shown empty.
    for (QAction* action : menuBar()->actions()) {
        if (QMenu* menu = action->menu()) action->setVisible(!menu->actions().isEmpty());
    }
}

// ---- focus regions ----

QWidget* MainWindow::_region_widget(Region region) const {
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

void MainWindow::navigate_tab(bool reverse) {
    const int n = static_cast<int>(std::size(REGION_CYCLE));
    const int at = static_cast<int>(_focus_region);
    _focus_workspace(REGION_CYCLE[(at + (reverse ? n - 1 : 1)) % n]);
}

void MainWindow::_focus_workspace(Region region) {
    _focus_region = region;
    _switching = true;
    QWidget* page = region == Region::sfx ? static_cast<QWidget*>(_sfx_panel) : _music_panel;
    if (_stack->currentWidget() != page) _stack->setCurrentWidget(page);
    _region_widget(region)->setFocus(Qt::OtherFocusReason);
    _switching = false;
    _announce_region(region);
}

void MainWindow::on_region_focus(Region region) {
    if (_switching || region == _focus_region) return;
    _focus_region = region;
    _announce_region(region);
}

// ---- Add Media ----

void MainWindow::_open_add_media() {
    _add_media_origin = _focus_region;
    QMenu popup(this);
    QAction* music = nullptr;
    if (_commands.bound(CommandId::add_music)) {
        music = popup.addAction(QStringLiteral("Background Music / Music"));
    }
    QAction* effects = popup.addAction(QStringLiteral("Sound Effects"));
    const QPoint at = menuBar()->isVisible()
                          ? menuBar()->mapToGlobal(menuBar()->rect().bottomLeft())
                          : mapToGlobal(QPoint(0, 0));
    QAction* chosen = _seam.popup(popup, at);
    if (chosen && chosen == music) {
        _commands.run(CommandId::add_music);
    } else if (chosen && chosen == effects) {
        _soundboard->add_sound_effect();
    } else {
        _restore_add_media_focus();
    }
}

void MainWindow::_restore_add_media_focus() {
    if (!_add_media_origin) return;
    _focus_workspace(*_add_media_origin == Region::sfx ? Region::sfx : Region::music_list);
}

// ---- song actions and the track dialogs ----

void MainWindow::_context_play_main(const TrackEntry& entry) {
    _song_actions->play_on_main(entry);
}

void MainWindow::_open_recently_played() {
    RecentlyPlayedDialog dialog(
        _library, [this](const std::string& path) { _deck->play_path(path); }, _announcer, this);
    _seam.run(dialog);
}

void MainWindow::_open_track_settings() {
    const auto entry = _tracks->selected_entry();
    if (!entry) return;  // "No track selected." was said
    TrackSettingsDialog dialog(*entry, _library, _announcer, this);
    _seam.run(dialog);
    // Saved or not, the playing track follows what is stored for it now.
    _markers->update_after_track_settings(entry->path);
}

// ---- the music list, performance mode, routing marks ----

void MainWindow::_rebuild_music_list() {
    _tracks->rebuild();
}

void MainWindow::_refresh_queue_status() {
    _tracks->refresh_queue_status();
}

void MainWindow::_toggle_performance_mode(std::optional<bool> state) {
    const bool on = state.value_or(!_config.read(keys::ui::performance_mode, false));
    _config.set(keys::ui::performance_mode, on);
    _config.save();
    _apply_performance_mode();
    _announcer.announce(on ? QStringLiteral("Performance mode on.")
                           : QStringLiteral("Performance mode off."));
}

void MainWindow::_apply_performance_mode() {
    const bool on = _config.read(keys::ui::performance_mode, false);
    if (on && _tracks->search_active()) _tracks->toggle_search();
    // A change of the check mark reports itself and runs the toggle, which stores the same value
    // and says so: a change made in the settings is announced that way too.
    if (QAction* item = _menus ? _menus->action(CommandId::performance_mode) : nullptr) {
        if (item->isChecked() != on) item->setChecked(on);
    }
}

void MainWindow::_refresh_routing_checks() {
    if (!_menus) return;
    const RoutingMode stored = stored_routing(_config);
    for (const auto& [id, mode] : ROUTING_ITEMS) _menus->set_checked(id, mode == stored);
}

void MainWindow::reload_sound_effects() {
    _soundboard->reload_sound_effects();
}

// ---- keys ----

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (is_held_back_alt(watched, *event)) return true;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* focus = QApplication::focusWidget();
        if (is_region_tab(*key) && !QApplication::activePopupWidget() && focus &&
            focus->window() == this) {
            navigate_tab(key->key() == Qt::Key_Backtab || key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

std::optional<RoutedKey> MainWindow::_route(const QKeyEvent& event) const {
    KeyInput input;
    input.region = _focus_region;
    input.key = event.key();
    input.modifiers = event.modifiers();
    input.auto_repeat = event.isAutoRepeat();
    input.search_open = _tracks->search_active();
    if (event.key() == Qt::Key_Control) input.right_control = platform::is_right_control(event);
    return route_key(input);
}

void MainWindow::_run(const RoutedKey& routed) {
    switch (routed.id) {
        case CommandId::swallow:
            return;
        case CommandId::trigger_slot:
            _soundboard->trigger(routed.slot);
            return;
        default:
            _commands.run(routed.id);
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const auto routed = _route(*event);
    if (!routed) {
        event->ignore();
        return;
    }
    event->accept();
    _run(*routed);
}

// ---- engine events ----

void MainWindow::_poll_engine_events() {
    _deck->poll();
    // A device lost or back. Said as one announcement, so that none replaces another when the
    // output, the monitor and the microphone go at once.
    QString notice;
    for (const std::string& sentence : _engine.drain_notices()) {
        if (!notice.isEmpty()) notice += QLatin1Char(' ');
        notice += QString::fromStdString(sentence);
    }
    if (!notice.isEmpty()) _announcer.announce(notice);
}

// ---- close and shutdown ----

void MainWindow::closeEvent(QCloseEvent* event) {
    _shutdown();
    event->accept();
}

void MainWindow::_shutdown() {
    if (_shutdown_done) return;
    _shutdown_done = true;
    // A signal from here on ends the process: nothing would turn it into a quit any more.
    platform::end_quit_on_termination_signals();
    _poll_timer.stop();
    try {
        _engine.stop();
    } catch (...) {
        // Shutdown goes on: the settings and the library must still be saved.
    }
    _config.save();
    _library.save();
    _log.write("Application closed cleanly.");
    _announcer.announce(fill("{0} shutting down.", {qs(APP_NAME)}));
}

}  // namespace quorvel
