// AudioEngine: devices, stream opening with its fallbacks, callbacks, the monitor ring and the
// diagnostic texts.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "audio/devices/host_apis.h"
#include "audio/devices/portaudio_backend.h"
#include "audio/dsp/no_denormals.h"
#include "audio/dsp/resample.h"
#include "audio/dsp/reverb_tail.h"
#include "audio/dsp/soft_limit.h"
#include "audio/engine/engine.h"
#include "audio/engine/setting_ranges.h"
#include "core/activity_log.h"
#include "core/config.h"

namespace quorvel {

namespace {

// Lower case, runs of white space collapsed to one space, no space at either end.
std::string normalise_name(std::string_view name) {
    // A run of white space is noted and written out when the next visible character arrives, so a
    // run at the end is dropped, and one at the start is never noted because out is still empty. "
    // USB   Audio " becomes "usb audio".
    std::string out;
    bool pending_space = false;
    // The bytes are taken as unsigned because isspace and tolower are undefined for negative
    // values, which a plain char can give for UTF-8 bytes.
    for (unsigned char c : name) {
        if (std::isspace(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

// Characters, not bytes: device names are UTF-8.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        // A UTF-8 continuation byte has the bit pattern 10xxxxxx; leaving those out counts each
        // character once, so a two-byte "é" adds 1.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Matches when one normalised name is the beginning of the other, in either direction, as when one
// side holds a shortened name. The shorter of the two must have at least 20 characters; otherwise
// a stored "speakers" would match any device whose name starts with that word.
bool prefix_match(const std::string& device_norm, const std::string& stored_norm) {
    return (char_count(device_norm) >= 20 && stored_norm.starts_with(device_norm)) ||
           (char_count(stored_norm) >= 20 && device_norm.starts_with(stored_norm));
}

std::string failure_text(const BackendError& error) {
    return error.message.empty() ? error.kind : error.message;
}

}  // namespace

// Reads the settings and opens no stream; that is left to start(). The order matters: the listener
// and the watch thread both use this object, so they are set up after the fields have their
// values.
AudioEngine::AudioEngine(Config& config, ActivityLog* log, std::unique_ptr<AudioBackend> backend)
    : _config(config), _activity_log(log), _backend(std::move(backend)) {
    if (!_backend) _backend = std::make_unique<PortAudioBackend>();
    // The render cycle is noexcept and moves voices into _sfx_retired, so a push_back there must
    // not allocate. This ties the reserved room to the highest voice limit: raising
    // MAX_VOICE_LIMIT without SFX_CAPACITY stops the build.
    static_assert(SFX_CAPACITY >= 2 * static_cast<std::size_t>(MAX_VOICE_LIMIT) + 2);
    _sfx_voices.reserve(SFX_CAPACITY);
    _sfx_retired.reserve(SFX_CAPACITY);
    _rate = usable_sample_rate(_config.read(keys::audio::sample_rate));
    _block = static_cast<std::size_t>(usable_block_frames(_config.read(keys::audio::buffer_size)));
    _sfx_gain = volume_gain(_config.read(keys::sfx::volume));
    _music_gain = volume_gain(_config.read(keys::music::volume));
    _mic_gain = usable_mic_gain(_config.read(keys::mic::gain));
    // At this point the flag reflects the settings alone. _open_streams sets it again and also
    // requires that the input stream really opened.
    _mic_active = _config.read(keys::mic::enabled) && !_config.read(keys::mic::muted);
    _refresh_mix_settings();
    // The listener captures this, so its id is kept and the destructor takes it out again before
    // anything else is torn down.
    _config_listener = _config.add_change_listener([this] { _refresh_mix_settings(); });
    if (_backend->clocked()) {
        try {
            _watch_thread = std::thread([this] { _watch_main(); });
        } catch (const std::system_error&) {
            // Without the thread a lost device is only found again by a restart, as before.
        }
    }
}

// The order of the teardown matters. The listener goes first, so that no setting change reaches a
// half-ended engine. The watch ends before stop(), so that it cannot reopen a stream that stop()
// has just closed. After stop() no callback runs.
AudioEngine::~AudioEngine() {
    _config.remove_change_listener(_config_listener);
    _stop_watch();
    stop();
    // Finished voices still in the event records go to the reaper too: released here, with the
    // records, one of them could wait for a stuck reader.
    drain_events();
    // drain_events empties the ring, but records that did not fit into it wait in _events_waiting
    // and still own voices. With the callbacks ended, the list can be emptied here without the
    // lock.
    VoiceBin waiting;
    for (EventRecord& record : _events_waiting) waiting.push_back(std::move(record.voice));
    _events_waiting.clear();
    _reaper.hand_over(waiting);
}

void AudioEngine::_log(std::string_view line) {
    if (_activity_log) _activity_log->write(line);
}

// Puts text between quotes for a log line and escapes what would break the line. Single quotes are
// the default; double quotes are used when the text has a single quote and no double one, so it's
// becomes "it's". With both kinds present, single quotes are used and the inner ones get a
// backslash.
std::string AudioEngine::_quoted(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (unsigned char c : text) {
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            // Other control bytes become two hex digits: 0x1B gives \x1b, from the high half 1 and
            // the low half b. Bytes from 0x80 up fall through unchanged, which keeps UTF-8 names
            // readable.
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back(quote);
    return out;
}

// Cuts an error down to one line that fits inside a sentence of the problem text: the first line
// of the message, or the kind when that line is empty, without the library's opening phrases.
std::string AudioEngine::_short_error(const BackendError& error) {
    std::string text = error.message;
    const auto line_end = text.find_first_of("\r\n");
    if (line_end != std::string::npos) text.resize(line_end);
    if (text.empty()) text = error.kind;
    for (const std::string_view prefix :
         {"Error opening OutputStream: ", "Error opening InputStream: "}) {
        // The search starts again from the beginning after each removal, so a phrase that occurs
        // twice is removed twice.
        for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix)) {
            text.erase(at, prefix.size());
        }
    }
    return text;
}

// ---- device catalogue and resolution (UI thread) ----

std::vector<DeviceRecord> AudioEngine::list_devices() const {
    return _catalogue().records;
}

AudioEngine::CatalogueView AudioEngine::_catalogue() const {
    // While the watch thread is in the device layer (reconnecting a lost device, which can take
    // a while) the interface gets what the layer said last instead of waiting for it.
    std::unique_lock device(_device_lock, BRIEF_WAIT);
    // The view has its own lock, so this path does not depend on whoever holds the device lock.
    // Until a first reading has succeeded, the view returned here is an empty one.
    if (!device.owns_lock()) {
        std::lock_guard view(_view_lock);
        return _view;
    }
    // The new view is built before _view_lock is taken, so that lock is held for a copy and not
    // for device queries. The order is device lock first, view lock second.
    CatalogueView fresh;
    fresh.records = _read_records();
    fresh.shared_default = _shared_default();
    std::lock_guard view(_view_lock);
    _view = fresh;
    return fresh;
}

// Talks to the device layer, so the caller holds _device_lock, as _catalogue does. An unavailable
// backend or a device list that cannot be read gives an empty result; a missing API list merely
// leaves hostapi empty.
std::vector<DeviceRecord> AudioEngine::_read_records() const {
    std::vector<DeviceRecord> records;
    if (!_backend->available()) return records;
    const auto devices = _backend->devices();
    if (!devices) return records;
    const auto apis = _backend->host_apis();
    for (const DeviceInfo& d : *devices) {
        DeviceRecord r;
        r.index = d.index;
        r.name = d.name;
        std::string directions;
        // A device with both directions reads "output, input"; one that can only record reads
        // "input", without the leading comma.
        if (d.max_output_channels > 0) directions = "output";
        if (d.max_input_channels > 0) directions += directions.empty() ? "input" : ", input";
        r.label = d.name + " (" + directions + ")";
        r.out_channels = d.max_output_channels;
        r.in_channels = d.max_input_channels;
        // The API number is used as an index, so it is checked at both ends first; a device with a
        // number out of range keeps an empty hostapi.
        if (apis && d.hostapi >= 0 && d.hostapi < static_cast<int>(apis->size())) {
            r.hostapi = (*apis)[static_cast<std::size_t>(d.hostapi)].name;
        }
        records.push_back(std::move(r));
    }
    return records;
}

// Looks up the default device of the configured host API, or of default_host_api() when none is
// configured. No value means that the backend is unavailable, the API is not present, or it has no
// default in this direction; _open_output then passes the choice on to the library.
std::optional<int> AudioEngine::_api_default(bool output) const {
    if (!_backend->available()) return std::nullopt;
    std::string chosen = _config.read(keys::audio::host_api);
    if (chosen.empty()) chosen = default_host_api();
    const auto apis = _backend->host_apis();
    if (!apis) return std::nullopt;
    for (const HostApiInfo& api : *apis) {
        if (api.name != chosen) continue;
        const int index = output ? api.default_output : api.default_input;
        if (index >= 0) return index;
        return std::nullopt;
    }
    return std::nullopt;
}

// The configured API's own default comes first. The library-wide default is the second choice and
// is accepted only if it has at least one input channel.
std::optional<int> AudioEngine::_default_input() const {
    if (auto api_input = _api_default(false)) return api_input;
    if (!_backend->available()) return std::nullopt;
    const auto index = _backend->default_input_device();
    if (!index || *index < 0) return std::nullopt;
    const auto info = _backend->device(*index);
    if (!info || info->max_input_channels < 1) return std::nullopt;
    return index;
}

// Turns a stored device name into a current index, since indexes may change between readings of
// the device list while the name stays in the settings. No value means that nothing is stored or
// nothing fits; _open_streams tells the two apart by looking at the stored name.
std::optional<int> AudioEngine::_resolve_device(const DeviceKeys& device) const {
    const std::string stored = _config.read(device.name).value_or("");
    if (stored.empty()) {
        // Without a stored name only the main output falls back to a default. For the monitor, no
        // value means that it shares the main output; for the input, _open_streams decides whether
        // a default is wanted.
        if (device.name.key == keys::audio::output.name.key) return _api_default(true);
        return std::nullopt;
    }
    if (!_backend->available()) return std::nullopt;
    const auto devices = _backend->devices();
    const auto apis = _backend->host_apis();
    if (!devices || !apis) return std::nullopt;

    // The API stored with the device goes before the general one. If both are empty, the first
    // pool below matches nothing and the second does the work.
    std::string wanted = _config.read(device.api).value_or("");
    if (wanted.empty()) wanted = _config.read(keys::audio::host_api);

    const bool input = device.name.key == keys::audio::input.name.key;
    struct Candidate {
        // Points into *devices, which lives until the function returns, so the candidates must not
        // outlive it.
        const DeviceInfo* device;
        std::string hostapi;
        std::string normalised;
    };
    std::vector<Candidate> usable;
    for (const DeviceInfo& d : *devices) {
        if ((input ? d.max_input_channels : d.max_output_channels) < 1) continue;
        std::string api;
        if (d.hostapi >= 0 && d.hostapi < static_cast<int>(apis->size())) {
            api = (*apis)[static_cast<std::size_t>(d.hostapi)].name;
        }
        usable.push_back({&d, std::move(api), normalise_name(d.name)});
    }

    const std::string stored_norm = normalise_name(stored);
    // From strict to loose: exact name, normalised name, long common beginning. The plus sign
    // turns each lambda into a plain function pointer; without it their types would differ and
    // could not share one list.
    const auto tests = {
        +[](const Candidate& c, const std::string& s, const std::string&) {
            return c.device->name == s;
        },
        +[](const Candidate& c, const std::string&, const std::string& n) {
            return c.normalised == n;
        },
        +[](const Candidate& c, const std::string&, const std::string& n) {
            return prefix_match(c.normalised, n);
        },
    };
    // Pool 0 holds the devices of the wanted API, pool 1 every usable device. Pool 0 goes through
    // all three tests first, so a prefix match at index 7 on the wanted API wins over an exact
    // match at index 3 on another.
    for (int pool = 0; pool < 2; ++pool) {
        for (const auto& test : tests) {
            std::optional<int> best;
            for (const Candidate& c : usable) {
                if (pool == 0 && (wanted.empty() || c.hostapi != wanted)) continue;
                if (!test(c, stored, stored_norm)) continue;
                // When several devices pass the same test, the lowest index wins, whatever order
                // the backend lists them in.
                if (!best || c.device->index < *best) best = c.device->index;
            }
            if (best) return best;
        }
    }
    return std::nullopt;
}

// Names a device for a message. If it cannot be looked up, the number stands in, as in "Device 5",
// so the message can still be built after the device has gone.
std::string AudioEngine::_device_label(int index) const {
    if (_backend->available()) {
        const auto info = _backend->device(index);
        const auto apis = _backend->host_apis();
        if (info && apis && info->hostapi >= 0 && info->hostapi < static_cast<int>(apis->size())) {
            return info->name + " (" + (*apis)[static_cast<std::size_t>(info->hostapi)].name + ")";
        }
    }
    return "Device " + std::to_string(index);
}

std::optional<std::string> AudioEngine::_shared_default() const {
    if (!_backend->available()) return std::nullopt;
    const auto in = _backend->default_input_device();
    const auto out = _backend->default_output_device();
    // A name is given only when input and output share one default device. With two different ones
    // no single name would be true, and _device_name says "System default" instead.
    if (in && out && *in == *out) {
        if (const auto info = _backend->device(*out)) return info->name;
    }
    return std::nullopt;
}

std::string AudioEngine::_device_name(const DeviceKeys& device) const {
    return _device_name(device, _shared_default());
}

// The stored name is returned even if no such device is present now: this is the user's choice,
// not what was opened. Passing the default in lets status_summary use the catalogue's copy instead
// of asking the device layer.
std::string AudioEngine::_device_name(const DeviceKeys& device,
                                      const std::optional<std::string>& shared_default) const {
    const std::string stored = _config.read(device.name).value_or("");
    if (!stored.empty()) return stored;
    return shared_default.value_or("System default");
}

// ---- opening and closing ----

void AudioEngine::_follow_rate(int old_rate, int new_rate) {
    // What sounds on across the restart keeps its pitch and its place: the rest of each effect
    // is resampled, the music voices make their blocks for the new rate from where they were
    // heard, and a reverb tail keeps its echoes' times.
    const double ratio = static_cast<double>(old_rate) / static_cast<double>(new_rate);
    // ratio is old rate over new: going from 44100 to 48000 gives 0.91875, so 441 remaining frames
    // take about 480 at the new rate for the same duration.
    for (auto& voice : _sfx_voices) {
        // A voice without data or already at its end has no rest to convert and is left alone.
        if (!voice->data || voice->pos >= voice->data->frames()) continue;
        // The samples are interleaved stereo, so frame pos begins at sample 2 * pos. The view
        // points into the voice's present buffer, which must stay until the conversion is
        // finished.
        const AudioView rest(voice->data->data() + 2 * voice->pos,
                             voice->data->frames() - voice->pos, 2);
        ResampleResult converted = resample_hermite(rest, ratio);
        // A new buffer takes the old one's place instead of changing it, because the data is const
        // and may be shared with other voices of the same sound.
        voice->data = std::make_shared<const StereoBuffer>(std::move(converted.output.samples));
        // The new buffer starts at what was the current position; keeping the old pos would skip
        // part of the sound.
        voice->pos = 0;
    }
    for (auto& voice : _music_voices) voice->set_output_rate(new_rate);
    for (auto& voice : _monitor_voices) voice->set_output_rate(new_rate);
    if (_reverb) _reverb = _reverb->for_rate(new_rate);
}

void AudioEngine::_allocate_buses(std::size_t frames) {
    std::lock_guard guard(_lock);
    // _render limits its frame count to _block and the ring computes its offsets from it, so the
    // size and the buffers have to change together under the lock.
    _block = frames;
    for (StereoBuffer* bus :
         {&_sfx_bus, &_music_master, &_music_monitor, &_master, &_monitor, &_out_scratch}) {
        *bus = StereoBuffer(frames);
    }
    // One slot holds a whole stereo block: with 512 frames that is 1024 floats, and slot i starts
    // at i * 1024.
    _ring.assign(static_cast<std::size_t>(RING_BLOCKS) * frames * 2, 0.0f);
    _ring_head = _ring_tail = _ring_count_ = 0;
    _mic_block.assign(frames, 0.0f);
    _clear_mic_queue();
}

std::optional<StreamId> AudioEngine::_open_output(std::optional<int> device, bool monitor,
                                                  BackendError& error) {
    // Opens and starts one stereo output, for the master or the monitor. No device means the
    // library's default. On success the stream is already running, so its callback may come before
    // this returns; error is written on failure only.
    StreamRequest request;
    request.device = device;
    request.output = true;
    request.channels = 2;
    request.sample_rate = _rate;
    request.frames_per_buffer = _block;
    if (device) {
        const auto info = _backend->device(*device);
        const auto apis = _backend->host_apis();
        if (info && apis && info->hostapi >= 0 && info->hostapi < static_cast<int>(apis->size())) {
            request.auto_convert =
                host_api_wants_auto_convert((*apis)[static_cast<std::size_t>(info->hostapi)].name);
        }
    }
    request.callback =
        monitor ? &AudioEngine::_monitor_trampoline : &AudioEngine::_master_trampoline;
    // The trampolines cast this pointer back to the engine, so the stream must be closed before
    // the engine goes away.
    request.user = this;
    OpenResult opened = _backend->open_stream(request);
    if (!opened.stream) {
        error = opened.error;
        return std::nullopt;
    }
    // A stream that opened but did not start is closed here. The caller therefore gets either a
    // running stream or nothing to clean up.
    if (auto failed = _backend->start_stream(*opened.stream)) {
        _backend->close_stream(*opened.stream);
        error = *failed;
        return std::nullopt;
    }
    _no_reconnect[monitor ? MONITOR_STREAM : MAIN_STREAM] = !_reconnects(device, true);
    _told_restart = false;
    return opened.stream;
}

// With no device given, the default one in that direction is judged. If the device or its host API
// cannot be found out, the answer is true, so _no_reconnect is set only for an API known not to
// reconnect.
bool AudioEngine::_reconnects(std::optional<int> device, bool output) const {
    std::optional<int> index = device;
    if (!index)
        index = output ? _backend->default_output_device() : _backend->default_input_device();
    if (!index || *index < 0) return true;
    const auto info = _backend->device(*index);
    const auto apis = _backend->host_apis();
    if (!info || !apis || info->hostapi < 0 || info->hostapi >= static_cast<int>(apis->size())) {
        return true;
    }
    return host_api_reconnects((*apis)[static_cast<std::size_t>(info->hostapi)].name);
}

std::optional<StreamId> AudioEngine::_open_input(int device, BackendError& error) {
    StreamRequest request;
    request.device = device;
    request.output = false;
    // One channel, to match the channel count that _input_callback passes to _mic_push; the two
    // have to change together.
    request.channels = 1;
    request.sample_rate = _rate;
    request.frames_per_buffer = _block;
    if (const auto info = _backend->device(device)) {
        const auto apis = _backend->host_apis();
        if (apis && info->hostapi >= 0 && info->hostapi < static_cast<int>(apis->size())) {
            request.auto_convert =
                host_api_wants_auto_convert((*apis)[static_cast<std::size_t>(info->hostapi)].name);
        }
    }
    request.callback = &AudioEngine::_input_trampoline;
    request.user = this;
    OpenResult result = _backend->open_stream(request);
    if (!result.stream) {
        error = result.error;
        return std::nullopt;
    }
    // As for the outputs, a stream that will not start is closed before the error is passed on.
    if (auto failed = _backend->start_stream(*result.stream)) {
        _backend->close_stream(*result.stream);
        error = *failed;
        return std::nullopt;
    }
    _no_reconnect[INPUT_STREAM] = !_reconnects(device, false);
    _told_restart = false;
    return result.stream;
}

// Returns a text only when no main output could be opened. Lesser trouble, such as a missing
// monitor or microphone, ends up in _device_problem and counts as success. The caller holds the
// device lock and has stopped the old streams.
std::optional<std::string> AudioEngine::_open_streams() {
    if (!_backend->available()) return _backend->unavailable_reason();

    // A hand-edited file can hold nonsense: a block of 0 frames would mean "any size" to the
    // device and leave the buses without room, and a giant one asks for more memory than exists.
    const int rate = usable_sample_rate(_config.read(keys::audio::sample_rate));
    const int block = usable_block_frames(_config.read(keys::audio::buffer_size));
    {
        std::lock_guard guard(_lock);
        // No callback runs here: the streams are stopped.
        if (rate != _rate) _follow_rate(_rate, rate);
        _rate = rate;
    }
    // This comes before any stream is opened, because an opened stream is started at once and its
    // callback needs buses of the right size.
    _allocate_buses(static_cast<std::size_t>(block));

    std::optional<int> out = _resolve_device(keys::audio::output);
    const std::optional<int> mon = _resolve_device(keys::audio::monitor);
    std::optional<int> in = _resolve_device(keys::audio::input);
    // A stored input device is opened even while the microphone is off or muted. The default input
    // stands in only when the microphone is wanted, so an unused one is not opened unasked.
    const bool mic_wanted = _config.read(keys::mic::enabled) && !_config.read(keys::mic::muted);
    if (!in && mic_wanted) in = _default_input();

    std::vector<std::string> problems;
    const std::string out_name = _config.read(keys::audio::output.name).value_or("");
    // Found by its stored name, or standing in for it.
    MainTarget target =
        !out_name.empty() && out ? MainTarget::stored_name : MainTarget::api_default;
    if (!out_name.empty() && !out) {
        problems.push_back("The output device " + out_name +
                           " was not found; using the system default.");
        out = _api_default(true);
        _log("WARNING: Configured output device '" + out_name +
             "' was not found.  Audio will use the system default.  Open Audio Settings to select "
             "a different device.");
    }
    const std::string mon_name = _config.read(keys::audio::monitor.name).value_or("");
    if (!mon_name.empty() && !mon) {
        problems.push_back("The monitor device " + mon_name +
                           " was not found; the monitor plays on the main output.");
        _log("Monitor device '" + mon_name + "' was not found; using main output for monitor.");
    }
    // Two equal indexes mean one device, and the master callback then adds the monitor bus to its
    // own output. If out has no value, any resolved monitor counts as different.
    bool separate = mon && mon != out;

    std::vector<StreamId> opened;
    std::optional<StreamId> monitor_stream;
    BackendError error;
    auto master = _open_output(out, false, error);
    if (!master) {
        // With no value in out, the library default has just been tried and nothing is left to
        // fall back to. No stream is open at this point, so returning leaves none behind.
        if (!out) return failure_text(error);
        problems.push_back(_device_label(*out) + " could not be opened (" + _short_error(error) +
                           "); using the system default output.");
        out.reset();
        target = MainTarget::library_default;
        // What the library default resolves to is not known here, so a resolved monitor is treated
        // as a device of its own.
        separate = mon.has_value();
        master = _open_output(std::nullopt, false, error);
        if (!master) return failure_text(error);
    }
    opened.push_back(*master);

    // _open_output starts the monitor callback at once, while the master does not fill the ring
    // until _monitor_active is set further down. These blocks give the monitor something to play
    // meanwhile.
    if (separate) {
        {
            std::lock_guard guard(_lock);
            for (int i = 0; i < 4; ++i) _ring_push();
        }
        if (auto monitor = _open_output(mon, true, error)) {
            opened.push_back(*monitor);
            monitor_stream = monitor;
        } else {
            // Losing the monitor is not a failure: with separate false, the master callback mixes
            // the monitor bus into the main output.
            separate = false;
            problems.push_back("The monitor device " + _device_label(*mon) +
                               " could not be opened (" + _short_error(error) +
                               "); the monitor plays on the main output.");
        }
    }

    bool input_open = false;
    std::optional<StreamId> input;
    if (in) {
        input = _open_input(*in, error);
        if (input) {
            opened.push_back(*input);
            input_open = true;
        } else {
            problems.push_back("The microphone " + _device_label(*in) + " could not be opened (" +
                               _short_error(error) + ").");
        }
    }

    std::optional<std::string> problem;
    if (!problems.empty()) {
        std::string joined;
        for (const std::string& p : problems) {
            if (!joined.empty()) joined += ' ';
            joined += p;
        }
        problem = joined;
        _log("Audio device problem: " + joined);
    }

    // A restart applies every setting, the microphone's level among them.
    const double mic_gain = usable_mic_gain(_config.read(keys::mic::gain));

    _main_target = target;
    // The callbacks of the new streams are already running. Publishing streams, flags and counters
    // under one lock lets them see the old state or the new one, never a mixture.
    std::lock_guard guard(_lock);
    _streams = std::move(opened);
    _stream_of = {master, separate ? monitor_stream : std::nullopt, input};
    _monitor_lost = false;
    _monitor_active = separate;
    _input_open = input_open;
    // The setting alone is not enough: without an open input stream there is nothing to mix in.
    _mic_active = mic_wanted && input_open;
    _mic_gain = mic_gain;
    _mic_pending = false;
    _device_problem = problem;
    // Underruns and overruns from the opening phase, when the streams start one after another, are
    // left out of the counts.
    _underruns = 0;
    _monitor_dry = 0;
    _overruns = 0;
    _ring_head = _ring_tail = _ring_count_ = 0;
    // The two devices run on their own clocks; a few blocks of cushion keep the monitor from
    // running dry at the first jitter.
    if (separate) {
        // _ring_push copies whatever _monitor holds. Without clearing it, the cushion would repeat
        // the last rendered block instead of being silent.
        std::fill(_monitor.samples.begin(), _monitor.samples.end(), 0.0f);
        // Four blocks of 512 frames at 48000 Hz put the monitor about 43 ms behind the master.
        // More blocks would absorb more jitter at the price of a longer delay.
        for (int i = 0; i < 4; ++i) _ring_push();
        _overruns = 0;
    }
    return std::nullopt;
}

AudioEngine::StartResult AudioEngine::start() {
    std::lock_guard device(_device_lock);
    return _start(true);
}

// Starts the streams, stopping running ones first. The caller holds _device_lock. log_failure
// keeps a failed attempt out of the log for a caller that does not want it there; the error is
// stored and returned either way.
AudioEngine::StartResult AudioEngine::_start(bool log_failure) {
    bool running;
    {
        // The lock is released before stop_streams is called: stopping waits for a running
        // callback, and that callback waits for this lock.
        std::lock_guard guard(_lock);
        running = !_streams.empty();
    }
    if (running) stop_streams();

    const std::optional<std::string> failure = _open_streams();
    std::unique_lock guard(_lock);
    if (failure) {
        _audio_ok = false;
        _start_error = failure;
        _streams.clear();
        _stream_of = {};
        // The log is written without the lock, so that a slow write cannot hold up an audio
        // callback. The success path below copies its values and unlocks for the same reason.
        guard.unlock();
        if (log_failure) _log("Audio start failed: " + *failure);
        return {false, "Audio device could not be opened: " + *failure};
    }
    _audio_ok = true;
    _start_error.reset();
    _forget_lost();
    const std::optional<std::string> problem = _device_problem;
    const int rate = _rate;
    const std::size_t block = _block;
    guard.unlock();
    // Kept for the interface while a later reconnection has the device layer.
    (void)_catalogue();
    // A start with a problem still counts as a success. Its details were logged in _open_streams,
    // so the plain start line is left out here.
    if (problem) return {true, "Audio ready. " + *problem};
    _log("Audio started: out=" + _quoted(_device_name(keys::audio::output)) +
         " monitor=" + _quoted(_device_name(keys::audio::monitor)) +
         " rate=" + std::to_string(rate) + " block=" + std::to_string(block));
    return {true, "Audio ready."};
}

AudioEngine::StartResult AudioEngine::restart() {
    // stop_streams and start take this lock again on the same thread, so it has to be recursive.
    // Holding it across the three steps keeps the watch thread from getting in between them.
    std::lock_guard device(_device_lock);
    stop_streams();
    // Devices plugged in (or a sound server started) since the last look become visible.
    _backend->refresh();
    return start();
}

// No value means that the device layer was busy for the whole brief wait and nothing was changed;
// the caller can try again later instead of blocking.
std::optional<AudioEngine::StartResult> AudioEngine::try_restart() {
    std::unique_lock device(_device_lock, BRIEF_WAIT);
    if (!device.owns_lock()) return std::nullopt;
    return restart();
}

void AudioEngine::stop_streams() {
    std::lock_guard device(_device_lock);
    // Streams stopped on purpose are not to be opened again by the watch.
    _forget_lost();
    std::vector<StreamId> streams;
    {
        std::lock_guard guard(_lock);
        // The handles are taken out under the lock, so nobody else finds streams in the list that
        // are about to be closed. A second call finds it empty and closes nothing.
        streams.swap(_streams);
        _stream_of = {};
    }
    // Without the lock: stopping waits for the running callback, which takes it.
    for (StreamId stream : streams) {
        _backend->stop_stream(stream);
        _backend->close_stream(stream);
    }
    // The ring and the microphone queue are cleared after the streams have ended. Done earlier, a
    // last callback could still put a block into them.
    std::lock_guard guard(_lock);
    _monitor_active = false;
    _input_open = false;
    _ring_head = _ring_tail = _ring_count_ = 0;
    _clear_mic_queue();
}

// Ends the voices, then the streams, then what is left over. _lock is not held across
// stop_streams, which waits for callbacks that need it.
void AudioEngine::stop() {
    std::vector<std::shared_ptr<MixVoice>> ended;
    {
        std::lock_guard guard(_lock);
        for (auto& v : _music_voices) v->stop();
        for (auto& v : _monitor_voices) v->stop();
        // The voices leave the lists while the streams may still run, so a callback in between
        // finds none to render. Moving the pointers frees nothing here; the reaper gets them at
        // the end.
        for (auto& v : _music_voices) ended.push_back(std::move(v));
        for (auto& v : _monitor_voices) ended.push_back(std::move(v));
        _music_voices.clear();
        _monitor_voices.clear();
        ended.push_back(std::move(_main_voice));
        ended.push_back(std::move(_cue_voice));
    }
    stop_streams();
    VoiceBin retired;
    {
        // Only now can no callback add to the retired lists, so this pass also catches voices that
        // the last render cycle moved there.
        std::lock_guard guard(_lock);
        _sfx_voices.clear();
        _sfx_retired.clear();
        retired.swap(_mix_retired);
    }
    // Ending a music voice joins its reader thread, which may be stuck in a read.
    _reaper.hand_over(ended);
    _reaper.hand_over(retired);
}

// ---- queries ----

std::string AudioEngine::status_summary() const {
    std::unique_lock guard(_lock);
    if (!_audio_ok) return "Audio unavailable. " + _start_error.value_or("");
    const int rate = _rate;
    const std::size_t block = _block;
    const int underruns = _underruns;
    const int overruns = _overruns;
    // Released before _catalogue, which may wait for the device lock. Starting takes the device
    // lock first and _lock second; waiting here in the opposite order would also hold up the audio
    // callbacks.
    guard.unlock();
    const std::optional<std::string> shared_default = _catalogue().shared_default;
    const std::string out = _device_name(keys::audio::output, shared_default);
    const std::string mon = _device_name(keys::audio::monitor, shared_default);
    std::string text =
        "Output: " + out + ", " + std::to_string(rate) + " Hz, buffer " + std::to_string(block);
    // The monitor is named only when its name differs from the output's. A plain summary reads
    // like "Output: System default, 48000 Hz, buffer 512".
    if (mon != out) text += ", Monitor: " + mon;
    if (underruns != 0 || overruns != 0) {
        text += ", buffer underruns " + std::to_string(underruns) + ", overruns " +
                std::to_string(overruns);
    }
    return text;
}

int AudioEngine::underrun_count() const {
    std::lock_guard guard(_lock);
    return _underruns;
}

int AudioEngine::overrun_count() const {
    std::lock_guard guard(_lock);
    return _overruns;
}

int AudioEngine::rate() const {
    std::lock_guard guard(_lock);
    return _rate;
}

int AudioEngine::frames_per_block() const {
    std::lock_guard guard(_lock);
    return static_cast<int>(_block);
}

bool AudioEngine::audio_ok() const {
    std::lock_guard guard(_lock);
    return _audio_ok;
}

bool AudioEngine::monitor_stream_active() const {
    std::lock_guard guard(_lock);
    return _monitor_active;
}

bool AudioEngine::input_open() const {
    std::lock_guard guard(_lock);
    return _input_open;
}

// The attached taps fill the first _tap_count places of a fixed array, so attaching does not
// allocate. A tap already present gives true and is not added twice; false means the array is
// full. The pointer is borrowed: detach the tap before it is destroyed.
bool AudioEngine::attach_tap(OutputTap& tap) {
    std::lock_guard guard(_lock);
    const auto end = _taps.begin() + static_cast<std::ptrdiff_t>(_tap_count);
    if (std::find(_taps.begin(), end, &tap) != end) return true;
    if (_tap_count == _taps.size()) return false;
    _taps[_tap_count++] = &tap;
    return true;
}

// The master callback calls the taps under the same lock, so once this returns it no longer uses
// this one. An unknown tap is ignored.
void AudioEngine::detach_tap(OutputTap& tap) {
    std::lock_guard guard(_lock);
    const auto end = _taps.begin() + static_cast<std::ptrdiff_t>(_tap_count);
    const auto at = std::find(_taps.begin(), end, &tap);
    if (at == end) return;
    std::copy(at + 1, end, at);  // the rest keep their order
    // With A, B, C attached, removing A leaves B, C, C after the copy; the last place is then
    // cleared and the count drops to 2.
    _taps[--_tap_count] = nullptr;
}

// Ids count upwards and are not reused after a removal. The list has no lock, so adding, removing
// and telling belong on one thread; trigger_sfx_any_thread therefore tells nobody.
int AudioEngine::add_start_listener(StartListener listener) {
    const int id = _next_listener++;
    _start_listeners.emplace_back(id, std::move(listener));
    return id;
}

void AudioEngine::remove_start_listener(int id) {
    std::erase_if(_start_listeners, [id](const auto& entry) { return entry.first == id; });
}

void AudioEngine::_tell_start(const PlayStart& start) {
    // A listener may add or remove listeners: it walks a copy.
    const auto listeners = _start_listeners;
    // Because the walk uses the copy, a listener removed during it is still called this once, and
    // one added during it is first called at the next start.
    for (const auto& [id, listener] : listeners) {
        if (listener) listener(start);
    }
}

int AudioEngine::_ring_count() const {
    std::lock_guard guard(_lock);
    return _ring_count_;
}

// ---- callbacks (audio threads) ----
// Each callback runs with denormals flushed to zero (no_denormals.h): material or a state that
// fades into that range would otherwise cost a microcode assist per operation.

void AudioEngine::_master_trampoline(void* user, const float*, float* output, unsigned long frames,
                                     unsigned status) noexcept {
    // The backend wants a plain function pointer, so the engine travels as the user pointer that
    // was set in the stream request.
    static_cast<AudioEngine*>(user)->_master_callback(output, frames, status);
}

void AudioEngine::_monitor_trampoline(void* user, const float*, float* output, unsigned long frames,
                                      unsigned status) noexcept {
    static_cast<AudioEngine*>(user)->_monitor_callback(output, frames, status);
}

void AudioEngine::_input_trampoline(void* user, const float* input, float*, unsigned long frames,
                                    unsigned status) noexcept {
    static_cast<AudioEngine*>(user)->_input_callback(input, frames, status);
}

// Output underflow and input overflow both mean that the callback came too late, so they share a
// counter; the two opposite cases share the other. Both flags of a pair in one call count once.
// The caller holds _lock.
void AudioEngine::_count_status(unsigned status) noexcept {
    if (status & (STATUS_OUTPUT_UNDERFLOW | STATUS_INPUT_OVERFLOW)) ++_underruns;
    if (status & (STATUS_OUTPUT_OVERFLOW | STATUS_INPUT_UNDERFLOW)) ++_overruns;
}

void AudioEngine::_master_callback(float* output, unsigned long frames, unsigned status) noexcept {
    const ScopedNoDenormals no_denormals;
    std::lock_guard guard(_lock);
    ++_beats[MAIN_STREAM];
    // The master is alive: the monitor's dry blocks since its last call were real underruns.
    if (_monitor_dry > 1) _underruns += _monitor_dry - 1;
    // The first dry block was counted when it happened, the later ones are added above: three dry
    // blocks make 1 + 2 underruns.
    _monitor_dry = 0;
    // The device asks for the fixed block size; should it ever ask for more, render in blocks.
    unsigned long done = 0;
    // With a block of 512, a request for 1200 frames is rendered as 512, 512 and 176.
    while (done < frames) {
        const std::size_t n = std::min<std::size_t>(frames - done, _block);
        _render(n);
        float* out = output + 2 * done;
        if (_monitor_active) {
            std::memcpy(out, _master.data(), n * 2 * sizeof(float));
            // The ring takes a whole block. After a shorter render the rest of the slot is
            // silence, because _render clears the full bus first.
            if (!_monitor_lost) _ring_push();
        } else {
            // Without a separate monitor device both mixes go to one output. Each was limited on
            // its own, but two peaks of 0.8 add up to 1.6, so the sum is limited again.
            float* sum = _out_scratch.data();
            const float* a = _master.data();
            const float* b = _monitor.data();
            for (std::size_t i = 0; i < 2 * n; ++i) sum[i] = a[i] + b[i];
            apply_soft_limit(sum, 2 * n);
            std::memcpy(out, sum, n * 2 * sizeof(float));
        }
        // The taps get exactly the samples that go to the device, after the limiter. They run
        // inside the callback with the lock held, so a slow take() delays the sound.
        for (std::size_t t = 0; t < _tap_count; ++t) _taps[t]->take(out, n);
        done += n;
    }
    _count_status(status);
}

void AudioEngine::_monitor_callback(float* output, unsigned long frames, unsigned status) noexcept {
    const ScopedNoDenormals no_denormals;
    std::lock_guard guard(_lock);
    ++_beats[MONITOR_STREAM];
    // A failed pop leaves output untouched, and the device would play whatever was in that memory,
    // so it is filled with silence.
    if (!_ring_pop(output, frames)) {
        std::memset(output, 0, frames * 2 * sizeof(float));
        // Dry because the monitor's clock runs ahead: an underrun, counted at once. Dry again
        // before the master has called back: the master may have stalled, and a lost output is
        // not an underrun; those count once the master calls again. No count while it is lost.
        if (_audio_ok && ++_monitor_dry == 1) ++_underruns;
    }
    _count_status(status);
}

void AudioEngine::_input_callback(const float* input, unsigned long frames,
                                  unsigned status) noexcept {
    const ScopedNoDenormals no_denormals;
    std::lock_guard guard(_lock);
    ++_beats[INPUT_STREAM];
    // The input stream is opened with one channel.
    if (input != nullptr) _mic_push(input, frames, 1);
    _count_status(status);
}

void AudioEngine::_ring_push() noexcept {
    // When the ring is full, the oldest block is given up, so the monitor's delay cannot grow
    // beyond RING_BLOCKS blocks. Head and tail are equal then, and the slot written below is the
    // one head has just left. The caller holds _lock.
    if (_ring_count_ == RING_BLOCKS) {
        _ring_head = (_ring_head + 1) % RING_BLOCKS;
        ++_overruns;
    } else {
        ++_ring_count_;
    }
    const std::size_t block_samples = _block * 2;
    std::memcpy(_ring.data() + static_cast<std::size_t>(_ring_tail) * block_samples,
                _monitor.data(), block_samples * sizeof(float));
    _ring_tail = (_ring_tail + 1) % RING_BLOCKS;
}

bool AudioEngine::_ring_pop(float* output, std::size_t frames) noexcept {
    if (_ring_count_ == 0) return false;
    const std::size_t block_samples = _block * 2;
    // One call uses up one slot, whatever its frame count. A request longer than a block gets
    // silence for the remainder, which keeps the read inside the slot.
    const std::size_t n = std::min(frames, _block);
    std::memcpy(output, _ring.data() + static_cast<std::size_t>(_ring_head) * block_samples,
                n * 2 * sizeof(float));
    if (frames > n) std::memset(output + 2 * n, 0, (frames - n) * 2 * sizeof(float));
    _ring_head = (_ring_head + 1) % RING_BLOCKS;
    --_ring_count_;
    return true;
}

}  // namespace quorvel
