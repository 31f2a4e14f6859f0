#pragma once
// The settings dialog: eleven tabs over the settings store, then Loudness and the capabilities'
// pages, Apply and Close. Apply writes every field, saves the settings once and brings the engine,
// the main window and the application font in line; Close drops unapplied edits. Built once from
// the stored settings.
// UI thread only.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/roles/roles.h"
#include "ui/dialogs/settings/settings_tab.h"

class QDialogButtonBox;
class QTabWidget;

namespace quorvel {

class Announcer;
class AudioTab;
class Config;
class ProfilesTab;

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // What Apply asks of the rest of the interface; the launcher fills these in. Unset hooks are
    // skipped.
    struct ApplyHooks {
        // Re-reads `ui`/`performance_mode` (check mark, search box).
        std::function<void()> apply_performance_mode;
        // The microphone switch, the one F5 toggles.
        std::function<void(bool)> set_mic_on;
        // Decodes every assigned effect again at the engine's rate.
        std::function<void()> reload_sound_effects;
    };

    SettingsDialog(Config& config, EngineRoles engine, Announcer& announcer,
                   QWidget* parent = nullptr, SettingsTabId initial_tab = SettingsTabId::general,
                   ApplyHooks hooks = {}, std::vector<SettingsPage> pages = {});
    ~SettingsDialog() override;

    // The "Apply" button; the dialog stays open.
    void apply();
    // Sets the fields an audio profile can change from the settings again, without a sentence.
    void refresh_from_settings();

    QTabWidget* tabs() const { return _tabs; }
    QDialogButtonBox* buttons() const { return _buttons; }
    AudioTab& audio_tab() const { return *_audio; }
    ProfilesTab& profiles_tab() const { return *_profiles; }

  private:
    Config& _config;
    // Every role: the host of every tab hands each tab what it uses.
    EngineRoles _engine;
    Announcer& _announcer;
    ApplyHooks _hooks;
    std::vector<SettingsPage> _pages;  // the capabilities' pages, after the built-in tabs
    std::vector<std::unique_ptr<SettingsTab>> _tab_list;  // in tab order
    std::vector<SettingsTab*> _store_order;
    AudioTab* _audio = nullptr;        // in _tab_list
    ProfilesTab* _profiles = nullptr;  // in _tab_list
    QTabWidget* _tabs = nullptr;
    QDialogButtonBox* _buttons = nullptr;
};

}  // namespace quorvel
