/*
 * Lets the user choose the audio system, three devices and the stream format, and shows a
 * diagnostics line. The device list is read once at construction; picking an audio system filters
 * it into the three boxes. load() selects what the configuration holds and remembers it in
 * _loaded, so store() can tell an untouched control from a deliberate choice and keep stored names
 * that cannot be shown now. _applied holds the last stored values, and a difference from them asks
 * for a restart. load() has to run before store(), which compares against its record.
 */
#include "audio_tab.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "audio/devices/host_apis.h"
#include "ui/announcer.h"
#include "ui/dialogs/settings/device_match.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

// The note under the lists names the audio systems of the platform the program runs on.
#ifdef _WIN32
constexpr std::string_view SYSTEMS_NOTE =
    "Choose the audio system first; the lists then show its devices: only outputs for the main "
    "and monitor output, only inputs for the microphone. For a virtual audio cable (VB-CABLE, "
    "Virtual Audio Cable, VoiceMeeter) DirectSound or WASAPI usually work best; MME shortens "
    "long device names. The monitor device is optional. The microphone may be on any device.";
#else
constexpr std::string_view SYSTEMS_NOTE =
    "Choose the audio system first; the lists then show its devices: only outputs for the main "
    "and monitor output, only inputs for the microphone. ALSA lists the sound cards and, where a "
    "sound server runs, its devices such as pulse or pipewire. JACK Audio Connection Kit is "
    "offered while a JACK server runs; choose it to connect Quorvel to other audio programs or "
    "to a virtual cable. The monitor device is optional. The microphone may be on any device.";
#endif

// The heading comes last because the constructor puts the diagnostics controls directly below
// these rows. The choices carry integers, which is the type store() accepts when it reads them
// back.
const std::vector<Row>& stream_rows() {
    static const std::vector<Row> rows = {
        choice("Sample rate (Hz):", keys::audio::sample_rate, {{"44100", 44100}, {"48000", 48000}})
            .refreshed(),
        choice("Buffer size (samples; smaller = lower latency):", keys::audio::buffer_size,
               {{"128", 128}, {"256", 256}, {"512", 512}, {"1024", 1024}})
            .refreshed(),
        note(SYSTEMS_NOTE),
        heading("Audio Diagnostics"),
    };
    return rows;
}

// Kept apart from stream_rows() so that it can be added beneath the diagnostics line it refers to.
const Row& underrun_note() {
    static const Row row = note(
        "If the diagnostics report buffer underruns, choose a larger buffer size above (for "
        "example 512 or 1024) and apply. Larger buffers are more stable; smaller buffers "
        "give lower latency.");
    return row;
}

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

// Makes an empty name equal to an absent one. Otherwise a change from "" to nothing would count as
// another device and ask for a restart.
OptionalText without_empty(OptionalText name) {
    if (name && name->empty()) return std::nullopt;
    return name;
}

}  // namespace

// The order of _lists is fixed: output, monitor, microphone. _stored() fills its devices in the
// same order, and the code that counts devices uses positions 0 and 2.
AudioTab::AudioTab(const Config& config, EngineDevices& devices, Announcer& announcer)
    : _config(config),
      _devices(devices),
      _announcer(announcer),
      _catalogue(devices.list_devices()),
      _lists{{{&keys::audio::output, "Main output device", true, nullptr, {}},
              {&keys::audio::monitor, "Monitor / headphone device", true, nullptr, {}},
              {&keys::audio::input, "Microphone input device", false, nullptr, {}}}},
      _applied(_stored(config)) {
    QFormLayout* form = nullptr;
    QWidget* content = nullptr;
    _page = make_form_page(form, content);

    _host_api = new QComboBox(content);
    _host_api->setObjectName(control_name(keys::audio::host_api));
    _host_api->setAccessibleName(QStringLiteral("Audio system"));
    // Offered: the platform's audio systems that have a device here, or all when none has.
    for (std::string_view api : platform_host_apis()) {
        const bool present = std::any_of(_catalogue.begin(), _catalogue.end(),
                                         [&](const DeviceRecord& d) { return d.hostapi == api; });
        // An audio system without devices is left out, so a stored one may be missing from the
        // box; load() and store() both allow for that.
        if (present) _host_api->addItem(qs(api));
    }
    if (_host_api->count() == 0) {
        for (std::string_view api : platform_host_apis()) _host_api->addItem(qs(api));
    }
    form->addRow(QStringLiteral("Audio system:"), _host_api);

    for (DeviceList& list : _lists) {
        list.box = new QComboBox(content);
        list.box->setObjectName(control_name(list.keys->name));
        list.box->setAccessibleName(QString::fromUtf8(list.name));
        // A long device name widens the open list, not the dialog.
        list.box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list.box->setMinimumContentsLength(16);
        form->addRow(QString::fromUtf8(list.name) + u':', list.box);
    }

    _rows.add_all(*form, *content, stream_rows());

    auto* refresh = new QPushButton(QStringLiteral("Refresh Audio Diagnostics"), content);
    refresh->setObjectName(QStringLiteral("refresh_diagnostics"));
    form->addRow(refresh);

    _diagnostics = new QLabel(content);
    _diagnostics->setObjectName(QStringLiteral("diagnostics"));
    _diagnostics->setAccessibleName(QStringLiteral("Audio diagnostics"));
    _diagnostics->setWordWrap(true);
    _diagnostics->setTextFormat(Qt::PlainText);
    // Reachable with Tab, so a screen-reader user hears the line without review keys.
    _diagnostics->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    QString summary;
    // A failing status query must not keep the settings from opening, so the line then says that
    // there is no information.
    try {
        summary = text_of(devices.status_summary());
    } catch (...) {
        summary = QStringLiteral("Audio diagnostics unavailable.");
    }
    _diagnostics->setText(summary);
    _diagnostics->setAccessibleDescription(summary);
    form->addRow(_diagnostics);

    _rows.add(*form, *content, underrun_note());

    // _receiver is the context object of these connections: they end with it, so the lambdas
    // cannot run on a tab that is gone.
    QObject::connect(refresh, &QPushButton::clicked, &_receiver, [this] { refresh_diagnostics(); });
    // Signals are blocked whenever the program itself selects an entry, so this runs only for a
    // change the user made.
    QObject::connect(_host_api, &QComboBox::currentIndexChanged, &_receiver,
                     [this] { _host_api_changed_by_user(); });
    // Unlike currentIndexChanged, this signal also comes when the user picks the entry already
    // shown. That makes confirming a displayed default count as a choice.
    QObject::connect(_host_api, &QComboBox::activated, &_receiver,
                     [this] { _loaded.host_api_picked = true; });
    for (std::size_t i = 0; i < DEVICE_LISTS; ++i) {
        QObject::connect(_lists[i].box, &QComboBox::activated, &_receiver,
                         [this, i] { _loaded.device_picked[i] = true; });
    }
}

// Brings the configuration into the form store() compares with, so equal settings compare equal
// however they were written.
AudioTab::RestartSettings AudioTab::_stored(const Config& config) {
    RestartSettings s;
    // Absent or empty means the platform's default, as the engine reads it.
    s.host_api = config.read(keys::audio::host_api);
    if (s.host_api.empty()) s.host_api = default_host_api();
    s.devices = {without_empty(config.read(keys::audio::output.name)),
                 without_empty(config.read(keys::audio::monitor.name)),
                 without_empty(config.read(keys::audio::input.name))};
    s.sample_rate = config.read(keys::audio::sample_rate);
    s.buffer_size = config.read(keys::audio::buffer_size);
    return s;
}

// A name that is not offered leaves the selection as it is. Signals are blocked because the change
// handler would otherwise refill the lists and announce device counts.
void AudioTab::_select_host_api(const QString& api) {
    const int at = _host_api->findText(api, Qt::MatchExactly);
    if (at < 0) return;
    const QSignalBlocker quiet(_host_api);
    _host_api->setCurrentIndex(at);
}

// The order matters: the audio system decides which devices are listed, and the record in _loaded
// has to be taken after all boxes have their final positions.
void AudioTab::load(const Config& config, LoadMode mode) {
    const std::string stored = config.read(keys::audio::host_api);
    if (mode == LoadMode::build) {
        _select_host_api(qs(stored.empty() ? default_host_api() : std::string_view(stored)));
    } else if (!stored.empty()) {
        _select_host_api(QString::fromStdString(stored));
    }
    _fill_device_lists(config);
    _rows.load(config, mode);

    _loaded.host_api_at = _host_api->currentIndex();
    _loaded.host_api = stored;
    _loaded.host_api_picked = false;
    for (std::size_t i = 0; i < DEVICE_LISTS; ++i) {
        _loaded.device_picked[i] = false;
        _loaded.device_at[i] = _lists[i].box->currentIndex();
        _loaded.device[i] = without_empty(config.read(_lists[i].keys->name));
        _loaded.device_api[i] = config.read(_lists[i].keys->api);
    }
}

// Fills each box with the devices of the shown audio system that have at least one channel in the
// needed direction. `listed` keeps the matching records in the same order, one position behind the
// box because of the "System default" entry.
void AudioTab::_fill_device_lists(const Config& config) {
    const std::string api = _host_api->currentText().toStdString();
    for (DeviceList& list : _lists) {
        list.listed.clear();
        QStringList names;
        for (const DeviceRecord& d : _catalogue) {
            const int channels = list.output ? d.out_channels : d.in_channels;
            if (d.hostapi != api || channels < 1) continue;
            list.listed.push_back(d);
            names << text_of(d.name);
        }
        // Keeps clearing and refilling from sending index changes.
        const QSignalBlocker quiet(list.box);
        list.box->clear();
        list.box->addItem(QStringLiteral("System default"));
        list.box->addItems(names);
        // From the stored name, not from what was selected before.
        const OptionalText stored = config.read(list.keys->name);
        const auto match = stored ? match_device(names, text_of(*stored)) : std::nullopt;
        // Match 0 is box entry 1, as "System default" holds entry 0. A stored device that is not
        // found also shows as entry 0, and store() keeps its name unless the user changes
        // something.
        list.box->setCurrentIndex(match ? static_cast<int>(*match) + 1 : 0);
    }
}

// Fills from the saved configuration, so a stored device is selected again when its name matches
// under the new system. The announcement reads like "ALSA: 1 output device, 2 input devices.".
void AudioTab::_host_api_changed_by_user() {
    _fill_device_lists(_config);
    const auto count = [](std::size_t n) { return QString::number(n); };
    const auto plural = [](std::size_t n) { return n == 1 ? QString() : QStringLiteral("s"); };
    // Main and monitor output are filtered alike, so the first list gives the output count for
    // both.
    const std::size_t outputs = _lists[0].listed.size();
    const std::size_t inputs = _lists[2].listed.size();
    _announcer.announce(fill("{0}: {1} output device{2}, {3} input device{4}.",
                             {_host_api->currentText(), count(outputs), plural(outputs),
                              count(inputs), plural(inputs)}));
}

// Text and accessible description are set together, so sighted and screen-reader users get the
// same line. Only a successful query is announced.
void AudioTab::refresh_diagnostics() {
    try {
        const QString summary = text_of(_devices.status_summary());
        _diagnostics->setText(summary);
        _diagnostics->setAccessibleDescription(summary);
    } catch (...) {
        _diagnostics->setText(QStringLiteral("Audio diagnostics unavailable."));
        _diagnostics->setAccessibleDescription(_diagnostics->text());
        return;
    }
    _announcer.announce(QStringLiteral("Audio diagnostics refreshed."));
}

// Writes what the controls say, except where the user left them alone: there the loaded values are
// written back. A stored microphone that is unplugged shows as "System default", yet its name
// survives Apply. `needs.restart` is only ever raised here, so a request made earlier stays in
// place.
void AudioTab::store(Config& config, ApplyNeeds& needs) {
    RestartSettings chosen;
    const std::string shown_system = _host_api->currentText().toStdString();
    // Another audio system fills the device lists anew: then they all say what they show.
    const bool system_kept = _host_api->currentIndex() == _loaded.host_api_at;
    const bool system_left = system_kept && !_loaded.host_api_picked;
    // An untouched box keeps the stored system even if it is not offered at present. With nothing
    // stored, the name on display is written.
    chosen.host_api = system_left && !_loaded.host_api.empty() ? _loaded.host_api : shown_system;
    // _applied already has the default filled in for an empty setting, so writing out the
    // default's name asks for no restart.
    if (chosen.host_api != _applied.host_api) needs.restart = true;
    config.set(keys::audio::host_api, chosen.host_api);

    for (std::size_t i = 0; i < DEVICE_LISTS; ++i) {
        const DeviceList& list = _lists[i];
        const int at = list.box->currentIndex();
        // All three conditions count: the same system, the same position, and no pick by the user.
        // Position alone would miss a deliberate choice of "System default" while a missing device
        // is stored.
        const bool kept = system_kept && at == _loaded.device_at[i] && !_loaded.device_picked[i];
        OptionalText api;
        if (kept) {
            chosen.devices[i] = _loaded.device[i];
            // An audio system is stored only along with a device name.
            api = _loaded.device[i] ? _loaded.device_api[i] : std::nullopt;
        } else if (at >= 1 && static_cast<std::size_t>(at) <= list.listed.size()) {
            // Box entry 2 is listed[1]. Entry 0 reaches neither branch, so both name and system
            // are stored as null.
            chosen.devices[i] = list.listed[static_cast<std::size_t>(at) - 1].name;
            // The audio system the device was chosen under; "System default" has none.
            api = shown_system;
        }
        if (chosen.devices[i] != _applied.devices[i]) needs.restart = true;
        config.set(list.keys->api, api ? Json(*api) : Json(nullptr));
        // Cleared for kept devices as well, leaving the name and audio system to identify the
        // device.
        config.set(list.keys->index, nullptr);
    }

    // Without an integer in the row, the last applied number stays, so no unusable value reaches
    // the configuration.
    const auto shown = [this](const SettingKey<int>& key, int fallback) {
        const Json value = _rows.value(key);
        return value.is_number_integer() ? value.get<int>() : fallback;
    };
    chosen.sample_rate = shown(keys::audio::sample_rate, _applied.sample_rate);
    chosen.buffer_size = shown(keys::audio::buffer_size, _applied.buffer_size);
    if (chosen.sample_rate != _applied.sample_rate || chosen.buffer_size != _applied.buffer_size) {
        needs.restart = true;
    }

    for (std::size_t i = 0; i < DEVICE_LISTS; ++i) {
        config.set(_lists[i].keys->name,
                   chosen.devices[i] ? Json(*chosen.devices[i]) : Json(nullptr));
    }
    config.set(keys::audio::sample_rate, chosen.sample_rate);
    config.set(keys::audio::buffer_size, chosen.buffer_size);
    // The next Apply compares with these values, so storing the same settings again asks for no
    // second restart.
    _applied = std::move(chosen);
}

}  // namespace quorvel
