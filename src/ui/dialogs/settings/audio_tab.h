#pragma once
// Tab "Audio": the audio system, the three device lists, sample rate and buffer size (the
// settings that need the engine restarted), and the engine's diagnostics line.
// The device catalogue is read from the engine once, when the tab is built. UI thread only.
#include <QObject>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "audio/roles/devices.h"
#include "ui/dialogs/settings/setting_rows.h"
#include "ui/dialogs/settings/settings_tab.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace quorvel {

class Announcer;

class AudioTab : public SettingsTab {
  public:
    // `config` is read again whenever the audio system changes (the lists show the stored
    // devices); it must outlive the tab.
    AudioTab(const Config& config, EngineDevices& devices, Announcer& announcer);

    SettingsTabId id() const override { return SettingsTabId::audio; }
    QWidget* page() const override { return _page; }
    void load(const Config& config, LoadMode mode) override;
    // Stores the audio system and devices, sample rate and buffer size; a restart is needed when
    // any of them differs from what was stored when the tab was built or at the last Apply.
    void store(Config& config, ApplyNeeds& needs) override;

    // Shows the engine's diagnostics line again and says so.
    void refresh_diagnostics();

    // The three device lists, in the order main output, monitor, microphone.
    static constexpr std::size_t DEVICE_LISTS = 3;
    QComboBox* host_api_box() const { return _host_api; }
    QComboBox* device_box(std::size_t list) const { return _lists[list].box; }

  private:
    struct DeviceList {
        const DeviceKeys* keys;
        const char* name;  // accessible name; the row label adds a colon
        bool output;
        QComboBox* box = nullptr;
        std::vector<DeviceRecord> listed;  // the entries after "System default", in order
    };
    // The values whose change needs the engine restarted.
    struct RestartSettings {
        std::string host_api;
        std::array<OptionalText, DEVICE_LISTS> devices;
        int sample_rate = 0;
        int buffer_size = 0;
    };
    static RestartSettings _stored(const Config& config);

    void _select_host_api(const QString& api);
    // Lists the devices of the selected audio system and selects the stored ones.
    void _fill_device_lists(const Config& config);
    void _host_api_changed_by_user();

    // What `load` selected, and the values stored then. A row the user leaves as it was keeps
    // its stored value, even one the lists cannot show: a device unplugged when the dialog
    // opened, an audio system not offered here, a name spelt otherwise than the listed one.
    // Picking an entry, even the one shown, counts as a change.
    struct Loaded {
        int host_api_at = -1;
        std::string host_api;  // as stored, "" when absent
        bool host_api_picked = false;
        std::array<int, DEVICE_LISTS> device_at{};
        std::array<OptionalText, DEVICE_LISTS> device;
        std::array<OptionalText, DEVICE_LISTS> device_api;
        std::array<bool, DEVICE_LISTS> device_picked{};
    };

    const Config& _config;
    EngineDevices& _devices;
    Announcer& _announcer;
    std::vector<DeviceRecord> _catalogue;
    QWidget* _page = nullptr;  // owned by the tab widget once added
    QComboBox* _host_api = nullptr;
    std::array<DeviceList, DEVICE_LISTS> _lists;
    QLabel* _diagnostics = nullptr;
    FormRows _rows;
    RestartSettings _applied;
    Loaded _loaded;
    // The receiver of the controls' signals: going first, it cuts them off before the rest of
    // the tab, while the widgets still live on in the dialog.
    QObject _receiver;
};

}  // namespace quorvel
