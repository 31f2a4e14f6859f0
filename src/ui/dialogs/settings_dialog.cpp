#include "settings_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/config.h"
#include "ui/announcer.h"
#include "ui/device_retry.h"
#include "ui/dialogs/settings/audio_tab.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/profiles_tab.h"
#include "ui/dialogs/side_tabs.h"
#include "ui/sentence.h"
#include "ui/theme.h"

namespace quorvel {

SettingsDialog::SettingsDialog(Config& config, EngineRoles engine, Announcer& announcer,
                               QWidget* parent, SettingsTabId initial_tab, ApplyHooks hooks,
                               std::vector<SettingsPage> pages)
    : QDialog(parent),
      _config(config),
      _engine(engine),
      _announcer(announcer),
      _hooks(std::move(hooks)),
      _pages(std::move(pages)) {
    setWindowTitle(QStringLiteral("Quorvel Settings"));
    resize(720, 640);

    auto audio = std::make_unique<AudioTab>(_config, _engine.devices, _announcer);
    _audio = audio.get();
    auto profiles =
        std::make_unique<ProfilesTab>(_config, _announcer, [this] { refresh_from_settings(); });
    _profiles = profiles.get();

    auto general = make_general_tab();
    auto microphone = make_microphone_tab();
    auto sound_effects = make_sound_effects_tab();
    auto playback = make_playback_tab();
    auto fade = make_fade_tab();
    auto crossfade = make_crossfade_tab();
    auto ducking = make_ducking_tab();
    auto cue_monitor = make_cue_monitor_tab();
    auto accessibility = make_accessibility_tab();
    auto loudness = make_loudness_tab();
    // Apply stores the audio settings first (they decide the restart), then the rest in this
    // order, the font last.
    _store_order = {_audio,          sound_effects.get(), playback.get(),    fade.get(),
                    crossfade.get(), ducking.get(),       cue_monitor.get(), microphone.get(),
                    general.get(),   accessibility.get(), loudness.get()};

    _tab_list.push_back(std::move(general));
    _tab_list.push_back(std::move(audio));
    _tab_list.push_back(std::move(microphone));
    _tab_list.push_back(std::move(sound_effects));
    _tab_list.push_back(std::move(playback));
    _tab_list.push_back(std::move(fade));
    _tab_list.push_back(std::move(crossfade));
    _tab_list.push_back(std::move(ducking));
    _tab_list.push_back(std::move(cue_monitor));
    _tab_list.push_back(std::move(accessibility));
    _tab_list.push_back(std::move(profiles));
    _tab_list.push_back(std::move(loudness));
    for (const SettingsPage& page : _pages) {
        _tab_list.push_back(page.make());
        _store_order.push_back(_tab_list.back().get());
    }

    // The built-in tabs and every capability's: in a column at the side every one is seen at once.
    _tabs = new SideTabWidget(this);
    _tabs->setObjectName(QStringLiteral("settings_tabs"));
    // The tab bar and the pages take the focus, not the frame around them, which a screen reader
    // would otherwise meet as a nameless focusable pane.
    // (Qt passes the policy on to the tab bar, which keeps its own.)
    _tabs->setFocusPolicy(Qt::NoFocus);
    _tabs->tabBar()->setFocusPolicy(Qt::TabFocus);
    // The bar keeps its scroll arrows, hidden; Tab must never stop on them.
    for (auto* arrow : _tabs->tabBar()->findChildren<QToolButton*>())
        arrow->setFocusPolicy(Qt::NoFocus);
    for (const auto& tab : _tab_list) {
        tab->load(_config, LoadMode::build);
        const int at = _tabs->addTab(tab->page(), tab->title());
        if (tab->id() == initial_tab) _tabs->setCurrentIndex(at);
    }

    _buttons = new QDialogButtonBox(this);
    QPushButton* apply_button =
        _buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    _buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    // Enter in a field applies; Enter on a focused button presses that button. Without a
    // default of our own, Qt would pick whichever button comes first in the focus chain.
    apply_button->setDefault(true);
    connect(apply_button, &QPushButton::clicked, this, &SettingsDialog::apply);
    connect(_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_tabs, 1);
    layout->addWidget(_buttons);

    _tabs->tabBar()->setFocus(Qt::OtherFocusReason);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::refresh_from_settings() {
    for (const auto& tab : _tab_list) tab->load(_config, LoadMode::after_profile);
}

void SettingsDialog::apply() {
    ApplyNeeds needs;
    for (SettingsTab* tab : _store_order) tab->store(_config, needs);
    if (needs.font_size) apply_font_size(*qApp, Json(*needs.font_size));
    _config.save();

    _engine.mixer.set_sfx_volume(_config.read(keys::sfx::volume));
    _engine.mixer.set_music_volume(_config.read(keys::music::volume));
    _engine.previews.set_cue_routing(routing_mode(_config.read(keys::cue::routing)));

    if (_hooks.apply_performance_mode) _hooks.apply_performance_mode();
    if (_hooks.set_mic_on) _hooks.set_mic_on(_config.read(keys::mic::enabled));
    for (const SettingsPage& page : _pages) {
        if (page.applied) page.applied();
    }

    // What is left may need the device layer; it runs once the layer is free, and from the
    // window, which outlives a dialog closed meanwhile. The engine and the announcer outlive both.
    QObject& context = parentWidget() ? static_cast<QObject&>(*parentWidget()) : *this;
    EngineDevices& devices = _engine.devices;
    EngineMicrophone& microphone = _engine.microphone;
    Announcer& announcer = _announcer;
    if (!needs.restart) {
        until_done(context, [&microphone, &announcer] {
            const MicRefresh refreshed = microphone.try_refresh_mic();
            if (!refreshed.done) return false;
            if (refreshed.problem) announcer.announce(QString::fromStdString(*refreshed.problem));
            announcer.announce(QStringLiteral("Settings applied."));
            return true;
        });
        return;
    }
    until_done(context, [&devices, &announcer, reload = _hooks.reload_sound_effects] {
        const std::optional<AudioStartResult> started = devices.try_restart();
        if (!started) return false;
        if (reload) reload();
        announcer.announce(
            fill("Settings applied. {0}", {QString::fromStdString(started->message)}));
        return true;
    });
}

}  // namespace quorvel
