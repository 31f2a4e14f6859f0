/*
 * Carries out the backend calls on PortAudio through a table from stream ids to Stream records,
 * and copies PortAudio's results into the program's own types. open_stream adds an entry,
 * start_stream and stop_stream look it up, and close_stream or drop_stream takes it out. On the
 * audio side, pa_callback goes from the record straight to the requester's function without
 * touching the table. Losing a device can set _keep_initialised, after which refresh and the
 * destructor leave PortAudio initialised.
 */
#include "audio/devices/portaudio_backend.h"

#include <portaudio.h>

#include "audio/devices/audio_libraries.h"

#ifdef _WIN32
#include <pa_win_wasapi.h>
#endif

namespace quorvel {

// PortAudio gets this record's address as the callback's user data, so it must stay in place while
// the stream is open. The table holds it by unique_ptr, and moving that pointer does not move the
// record.
struct PortAudioBackend::Stream {
    PaStream* pa = nullptr;
    StreamCallbackFn callback = nullptr;
    void* user = nullptr;
    bool jack = false;  // opened on PortAudio's JACK host API
#ifdef _WIN32
    // The stream parameters only point at this block, so it is kept with the stream rather than on
    // open_stream's stack.
    PaWasapiStreamInfo wasapi{};
#endif
};

namespace {

constexpr const char* ERROR_KIND = "PortAudioError";

// Maps bit by bit, so the program's flags need not share PortAudio's values. Other PortAudio
// flags, such as paPrimingOutput, are dropped.
unsigned convert_flags(PaStreamCallbackFlags flags) {
    unsigned out = 0;
    if (flags & paInputUnderflow) out |= STATUS_INPUT_UNDERFLOW;
    if (flags & paInputOverflow) out |= STATUS_INPUT_OVERFLOW;
    if (flags & paOutputUnderflow) out |= STATUS_OUTPUT_UNDERFLOW;
    if (flags & paOutputOverflow) out |= STATUS_OUTPUT_OVERFLOW;
    return out;
}

int pa_callback(const void* input, void* output, unsigned long frames,
                const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
    auto* stream = static_cast<PortAudioBackend::Stream*>(user);
    // Called without a null test, so a request must carry a callback.
    stream->callback(stream->user, static_cast<const float*>(input), static_cast<float*>(output),
                     frames, convert_flags(flags));
    // The callback never ends the stream itself; that is left to stop, close or drop.
    return paContinue;
}

// PortAudio's own words; for a host error, the host's text.
std::string error_text(PaError error) {
    // This code's own text is generic, so the host's text is added. PortAudio keeps just the
    // latest host error, so ask for the text before making another PortAudio call.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && info->errorText[0] != '\0') {
            return std::string(Pa_GetErrorText(error)) + ": " + info->errorText;
        }
    }
    return Pa_GetErrorText(error);
}

BackendError make_error(const std::string& message) {
    return {ERROR_KIND, message};
}

}  // namespace

PortAudioBackend::PortAudioBackend() {
    _initialise();
}

PortAudioBackend::~PortAudioBackend() {
    for (auto& [id, stream] : _streams) {
        // Abort discards pending audio, where a stop would wait for it to play out.
        Pa_AbortStream(stream->pa);
        Pa_CloseStream(stream->pa);
    }
    _streams.clear();
    if (!_keep_initialised) _terminate();
}

void PortAudioBackend::_initialise() {
    // Must come before Pa_Initialize, which is what starts up the ALSA and JACK libraries these
    // settings are for.
    prepare_audio_libraries();
    const PaError error = Pa_Initialize();
    _initialised = error == paNoError;
    _reason =
        _initialised ? std::string() : "PortAudio is not available (" + error_text(error) + ").";
    // The lookup returns a negative code when PortAudio has no JACK host API running.
    _jack_layer = _initialised && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0;
}

void PortAudioBackend::_terminate() {
    // Pa_Terminate must be paired with a successful Pa_Initialize; the flag keeps a failed start
    // or a second call from breaking the pair.
    if (_initialised) Pa_Terminate();
    _initialised = false;
}

bool PortAudioBackend::available() const {
    return _initialised;
}

std::string PortAudioBackend::unavailable_reason() const {
    return _initialised ? std::string() : _reason;
}

void PortAudioBackend::refresh() {
    // Pa_Terminate closes streams still open, which would leave the table holding dead pointers,
    // so nothing happens while it has entries.
    if (!_streams.empty() || _keep_initialised) return;
    // Device indices may name other devices after this, so ones read earlier should be looked up
    // again.
    _terminate();
    _initialise();
}

std::optional<std::vector<HostApiInfo>> PortAudioBackend::host_apis() const {
    if (!_initialised) return std::nullopt;
    const PaHostApiIndex count = Pa_GetHostApiCount();
    if (count < 0) return std::nullopt;
    std::vector<HostApiInfo> apis;
    for (PaHostApiIndex i = 0; i < count; ++i) {
        const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
        // One failed query gives up the whole list: DeviceInfo::hostapi is a position in it, and a
        // skipped entry would shift those after it.
        if (!info) return std::nullopt;
        apis.push_back(
            {info->name ? info->name : "", info->defaultOutputDevice, info->defaultInputDevice});
    }
    return apis;
}

std::optional<DeviceInfo> PortAudioBackend::device(int index) const {
    if (!_initialised || index < 0) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return std::nullopt;
    DeviceInfo d;
    d.index = index;
    d.name = info->name ? info->name : "";
    d.hostapi = info->hostApi;
    d.max_output_channels = info->maxOutputChannels;
    d.max_input_channels = info->maxInputChannels;
    d.default_low_output_latency = info->defaultLowOutputLatency;
    d.default_low_input_latency = info->defaultLowInputLatency;
    return d;
}

std::optional<std::vector<DeviceInfo>> PortAudioBackend::devices() const {
    if (!_initialised) return std::nullopt;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return std::nullopt;
    std::vector<DeviceInfo> list;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        auto d = device(i);
        // As with the host APIs, no entry is skipped, so a device's position equals its index.
        if (!d) return std::nullopt;
        list.push_back(std::move(*d));
    }
    return list;
}

std::optional<int> PortAudioBackend::default_output_device() const {
    if (!_initialised) return std::nullopt;
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    // Covers both paNoDevice and PortAudio's error codes, as all of them are negative.
    if (index < 0) return std::nullopt;
    return index;
}

std::optional<int> PortAudioBackend::default_input_device() const {
    if (!_initialised) return std::nullopt;
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index < 0) return std::nullopt;
    return index;
}

// The stream enters the table only once PortAudio has opened it; on an earlier return the
// unique_ptr frees the record and no id is used up.
OpenResult PortAudioBackend::open_stream(const StreamRequest& request) {
    const std::string prefix =
        request.output ? "Error opening OutputStream: " : "Error opening InputStream: ";
    if (!_initialised) return {std::nullopt, make_error(_reason)};
    PaDeviceIndex index;
    if (request.device) {
        index = *request.device;
    } else {
        index = request.output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (index == paNoDevice)
            return {std::nullopt, make_error(prefix + Pa_GetErrorText(paDeviceUnavailable))};
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    // PortAudio gives null for an index outside its device list, for example one kept from before
    // a refresh.
    if (!info) return {std::nullopt, make_error(prefix + Pa_GetErrorText(paInvalidDevice))};

    auto stream = std::make_unique<Stream>();
    stream->callback = request.callback;
    stream->user = request.user;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    stream->jack = api != nullptr && api->type == paJACK;

    PaStreamParameters params{};
    params.device = index;
    params.channelCount = request.channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency =
        request.output ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
    params.hostApiSpecificStreamInfo = nullptr;
#ifdef _WIN32
    if (request.auto_convert) {
        stream->wasapi.size = sizeof(PaWasapiStreamInfo);
        stream->wasapi.hostApiType = paWASAPI;
        stream->wasapi.version = 1;
        stream->wasapi.flags = paWinWasapiAutoConvert;
        params.hostApiSpecificStreamInfo = &stream->wasapi;
    }
#endif

    // The null parameter set makes the stream one-way, so the callback gets a null pointer for the
    // unused direction.
    const PaError error = Pa_OpenStream(
        &stream->pa, request.output ? nullptr : &params, request.output ? &params : nullptr,
        request.sample_rate, request.frames_per_buffer, paNoFlag, &pa_callback, stream.get());
    if (error != paNoError) return {std::nullopt, make_error(prefix + error_text(error))};
    // Ids count up from 1 and are not handed out again, so a stale id cannot reach a newer stream.
    const StreamId id = _next_id++;
    _streams.emplace(id, std::move(stream));
    return {id, {}};
}

std::optional<BackendError> PortAudioBackend::start_stream(StreamId id) {
    auto it = _streams.find(id);
    if (it == _streams.end()) return make_error(Pa_GetErrorText(paBadStreamPtr));
    const PaError error = Pa_StartStream(it->second->pa);
    if (error != paNoError) return make_error(error_text(error));
    return std::nullopt;
}

std::optional<BackendError> PortAudioBackend::stop_stream(StreamId id) {
    auto it = _streams.find(id);
    if (it == _streams.end()) return make_error(Pa_GetErrorText(paBadStreamPtr));
    const PaError error = Pa_StopStream(it->second->pa);
    // Stopping a stream that is already stopped counts as success.
    if (error != paNoError && error != paStreamIsStopped) return make_error(error_text(error));
    return std::nullopt;
}

std::optional<BackendError> PortAudioBackend::close_stream(StreamId id) {
    auto it = _streams.find(id);
    if (it == _streams.end()) return make_error(Pa_GetErrorText(paBadStreamPtr));
    const PaError error = Pa_CloseStream(it->second->pa);
    // The entry goes even when the close failed, so the id cannot be tried again and does not hold
    // back refresh.
    _streams.erase(it);
    if (error != paNoError) return make_error(error_text(error));
    return std::nullopt;
}

bool PortAudioBackend::stream_running(StreamId id) const {
    auto it = _streams.find(id);
    if (it == _streams.end()) return false;
    // The result is 1 when active, 0 when not and negative on error; comparing with 1 makes an
    // error count as not running.
    return Pa_IsStreamActive(it->second->pa) == 1;
}

void PortAudioBackend::drop_stream(StreamId id) {
    auto it = _streams.find(id);
    if (it == _streams.end()) return;
    std::unique_ptr<Stream> stream = std::move(it->second);
    // Taken out first, so the id is gone whichever way the stream ends below.
    _streams.erase(it);
    // Set for a lost stream of any host API, ALSA included, as long as the JACK layer is present.
    if (_jack_layer) _keep_initialised = true;
    // A JACK stream that is still active goes on to the normal abort and close.
    if (stream->jack && Pa_IsStreamActive(stream->pa) != 1) {
        // The JACK layer marks its streams inactive when its server goes away, and then waits
        // forever in abort and close.
        _abandoned.push_back(std::move(stream));
        return;
    }
    // Abort rather than stop: stop waits for the device to play out what it holds, and a device
    // that has gone never does.
    Pa_AbortStream(stream->pa);
    Pa_CloseStream(stream->pa);
}

}  // namespace quorvel
