#pragma once
// Tab "Profiles": saves, loads and deletes audio profiles (copies of the audio, cue and
// microphone settings) in the settings store. Each takes effect in the settings file at once;
// a loaded profile reaches the engine with the next Apply. UI thread only.
#include <QObject>
#include <QString>
#include <functional>

#include "ui/dialogs/settings/settings_tab.h"

class QComboBox;
class QLineEdit;

namespace quorvel {

class Announcer;

class ProfilesTab : public SettingsTab {
  public:
    // `refresh_fields` sets the dialog's fields from the settings after a profile was loaded.
    ProfilesTab(Config& config, Announcer& announcer, std::function<void()> refresh_fields);

    SettingsTabId id() const override { return SettingsTabId::profiles; }
    QWidget* page() const override { return _page; }
    void load(const Config& config, LoadMode mode) override;
    // Profiles are stored by their own buttons, not by Apply.
    void store(Config&, ApplyNeeds&) override {}

    void save_profile();
    void load_profile();
    void delete_profile();

    QLineEdit* name_field() const { return _name; }
    QComboBox* saved_box() const { return _saved; }

  private:
    Config& _config;
    Announcer& _announcer;
    std::function<void()> _refresh_fields;
    QWidget* _page = nullptr;  // owned by the tab widget once added
    QLineEdit* _name = nullptr;
    QComboBox* _saved = nullptr;
    QObject _receiver;  // see AudioTab
};

}  // namespace quorvel
