#pragma once
// One tab of the settings dialog: it builds its page once, sets its controls from the stored
// settings, and on Apply writes them back and says what the change needs. UI thread only.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quorvel {

class Config;

// What Apply has to do beyond storing the values.
struct ApplyNeeds {
    // A device, the audio system, the sample rate or the buffer size changed.
    bool restart = false;
    // The new interface font size, when it changed.
    std::optional<int> font_size;
};

// The tabs as the menus ask for them.
enum class SettingsTabId {
    general,
    audio,
    microphone,
    sound_effects,
    playback,
    fade,
    crossfade,
    ducking,
    cue_monitor,
    accessibility,
    profiles,
    loudness,
    remote_control,
    streaming,
    time_calls,
    clock,
    automation,
};

// The text on the tab.
inline QString settings_tab_title(SettingsTabId id) {
    switch (id) {
        case SettingsTabId::general:
            return QStringLiteral("General");
        case SettingsTabId::audio:
            return QStringLiteral("Audio");
        case SettingsTabId::microphone:
            return QStringLiteral("Microphone");
        case SettingsTabId::sound_effects:
            return QStringLiteral("Sound Effects");
        case SettingsTabId::playback:
            return QStringLiteral("Playback");
        case SettingsTabId::fade:
            return QStringLiteral("Fade");
        case SettingsTabId::crossfade:
            return QStringLiteral("Crossfade");
        case SettingsTabId::ducking:
            return QStringLiteral("Ducking");
        case SettingsTabId::cue_monitor:
            return QStringLiteral("Cue and Monitor");
        case SettingsTabId::accessibility:
            return QStringLiteral("Accessibility");
        case SettingsTabId::profiles:
            return QStringLiteral("Profiles");
        case SettingsTabId::loudness:
            return QStringLiteral("Loudness");
        case SettingsTabId::remote_control:
            return QStringLiteral("Remote Control");
        case SettingsTabId::streaming:
            return QStringLiteral("Streaming");
        case SettingsTabId::time_calls:
            return QStringLiteral("Time Calls");
        case SettingsTabId::clock:
            return QStringLiteral("Clock");
        case SettingsTabId::automation:
            return QStringLiteral("Automation");
    }
    return {};
}

enum class LoadMode {
    // Every control, when the dialog is built.
    build,
    // After an audio profile was loaded: only the controls a profile can have changed (and the
    // few the dialog refreshes along with them); the rest keep what they show.
    after_profile,
};

class SettingsTab {
  public:
    virtual ~SettingsTab() = default;
    virtual SettingsTabId id() const = 0;
    QString title() const { return settings_tab_title(id()); }
    // Built in the constructor; the tab widget takes ownership when it is added.
    virtual QWidget* page() const = 0;
    virtual void load(const Config& config, LoadMode mode) = 0;
    virtual void store(Config& config, ApplyNeeds& needs) = 0;
};

// A page a capability adds after the built-in tabs.
struct SettingsPage {
    std::function<std::unique_ptr<SettingsTab>()> make;
    // Called once Apply has stored and saved the settings; may be empty.
    std::function<void()> applied;
};

}  // namespace quorvel
