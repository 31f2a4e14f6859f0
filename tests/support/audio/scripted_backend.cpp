/*
 * Answers device queries from lists the test fills in and keeps a table of every stream opened,
 * without touching real audio hardware. A stream is added by open_stream, becomes running through
 * start_stream, and then gets a callback only when the test pumps it. Stopping, closing, dropping
 * or failing a stream changes flags and leaves its entry in the table, so its history can still be
 * checked. The mutex guards that table and the id counter, not the scripted lists.
 */
#include "audio/scripted_backend.h"

namespace quorvel::test {

int ScriptedBackend::add_host_api(const std::string& name) {
    apis.push_back({name, -1, -1});
    return static_cast<int>(apis.size()) - 1;
}

int ScriptedBackend::add_device(const std::string& name, int hostapi, int outputs, int inputs) {
    DeviceInfo d;
    // The index is the position in the list, which is what device() relies on to look it up.
    d.index = static_cast<int>(device_list.size());
    d.name = name;
    d.hostapi = hostapi;
    d.max_output_channels = outputs;
    d.max_input_channels = inputs;
    d.default_low_output_latency = 0.01;
    d.default_low_input_latency = 0.01;
    device_list.push_back(d);
    return d.index;
}

void ScriptedBackend::set_api_defaults(int hostapi, int output, int input) {
    // at() throws for an index that add_host_api has not handed out.
    apis.at(static_cast<std::size_t>(hostapi)).default_output = output;
    apis.at(static_cast<std::size_t>(hostapi)).default_input = input;
}

std::optional<std::vector<HostApiInfo>> ScriptedBackend::host_apis() const {
    if (fail_queries || fail_host_api_query) return std::nullopt;
    return apis;
}

std::optional<std::vector<DeviceInfo>> ScriptedBackend::devices() const {
    if (fail_queries) return std::nullopt;
    return device_list;
}

std::optional<DeviceInfo> ScriptedBackend::device(int index) const {
    if (fail_queries || index < 0 || index >= static_cast<int>(device_list.size()))
        return std::nullopt;
    return device_list[static_cast<std::size_t>(index)];
}

OpenResult ScriptedBackend::open_stream(const StreamRequest& request) {
    const std::string prefix =
        request.output ? "Error opening OutputStream: " : "Error opening InputStream: ";
    // Runs before the lock is taken, so a test can hold this open while another thread still pumps
    // or queries streams. The call is counted only once the hook returns.
    if (on_open) on_open();
    ++open_calls;
    // A request without a device shares the key -1, so a scripted failure there hits only opens of
    // the default device.
    const int key = request.device.value_or(-1);
    if (auto it = open_failures.find(key); it != open_failures.end()) {
        return {std::nullopt, {"PortAudioError", prefix + it->second}};
    }
    // Opening the default device needs a scripted default for that direction; an explicit index is
    // not checked against the device list.
    if (!request.device && !(request.output ? default_output : default_input)) {
        return {std::nullopt, {"PortAudioError", prefix + "Device unavailable"}};
    }
    std::lock_guard guard(_lock);
    OpenedStream s;
    // Ids count up from 1 and are not reused, since entries stay in the table after closing.
    s.id = _next++;
    s.request = request;
    _streams.push_back(s);
    return {s.id, {}};
}

std::optional<BackendError> ScriptedBackend::start_stream(StreamId id) {
    std::lock_guard guard(_lock);
    for (auto& s : _streams) {
        // A closed stream cannot be started again; it falls through to the error, as an unknown id
        // does.
        if (s.id == id && !s.closed) {
            s.started = true;
            return std::nullopt;
        }
    }
    return BackendError{"PortAudioError", "Invalid stream pointer"};
}

std::optional<BackendError> ScriptedBackend::stop_stream(StreamId id) {
    std::lock_guard guard(_lock);
    for (auto& s : _streams) {
        // Closed streams match too, so stopping after a close succeeds.
        if (s.id == id) {
            s.started = false;
            return std::nullopt;
        }
    }
    return BackendError{"PortAudioError", "Invalid stream pointer"};
}

std::optional<BackendError> ScriptedBackend::close_stream(StreamId id) {
    std::lock_guard guard(_lock);
    for (auto& s : _streams) {
        if (s.id == id) {
            s.started = false;
            s.closed = true;
            return std::nullopt;
        }
    }
    return BackendError{"PortAudioError", "Invalid stream pointer"};
}

bool ScriptedBackend::stream_running(StreamId id) const {
    std::lock_guard guard(_lock);
    for (const auto& s : _streams) {
        // A failed stream keeps its started flag, so all three flags are needed to tell whether it
        // runs.
        if (s.id == id) return s.started && !s.closed && !s.failed;
    }
    return false;
}

void ScriptedBackend::drop_stream(StreamId id) {
    std::lock_guard guard(_lock);
    for (auto& s : _streams) {
        if (s.id == id) {
            s.started = false;
            s.closed = true;
            s.dropped = true;
        }
    }
}

void ScriptedBackend::fail_stream(StreamId id) {
    std::lock_guard guard(_lock);
    for (auto& s : _streams) {
        if (s.id == id) s.failed = true;
    }
}

std::vector<ScriptedBackend::OpenedStream> ScriptedBackend::opened() const {
    std::lock_guard guard(_lock);
    return _streams;
}

std::vector<ScriptedBackend::OpenedStream> ScriptedBackend::running() const {
    std::lock_guard guard(_lock);
    std::vector<OpenedStream> out;
    for (const auto& s : _streams) {
        if (s.started && !s.closed && !s.failed) out.push_back(s);
    }
    return out;
}

bool ScriptedBackend::pump_output(StreamId id, std::vector<float>& output, unsigned long frames,
                                  unsigned status) {
    StreamRequest request;
    {
        std::lock_guard guard(_lock);
        bool found = false;
        for (const auto& s : _streams) {
            if (s.id == id && s.started && !s.closed && !s.failed && s.request.output) {
                // The request is copied so that the callback can run after the lock is released.
                // The mutex is not recursive: a callback that called back into this backend while
                // it was held would deadlock.
                request = s.request;
                found = true;
            }
        }
        if (!found) return false;
    }
    // Starts from silence, whatever the caller's buffer held: 256 frames of 2 channels become 512
    // zeros.
    output.assign(frames * static_cast<unsigned long>(request.channels), 0.0f);
    request.callback(request.user, nullptr, output.data(), frames, status);
    return true;
}

bool ScriptedBackend::pump_input(StreamId id, const std::vector<float>& input, unsigned status) {
    StreamRequest request;
    {
        std::lock_guard guard(_lock);
        bool found = false;
        for (const auto& s : _streams) {
            if (s.id == id && s.started && !s.closed && !s.failed && !s.request.output) {
                request = s.request;
                found = true;
            }
        }
        if (!found) return false;
    }
    // The frame count comes from the sample count: 512 samples on 2 channels make 256 frames.
    request.callback(request.user, input.data(), nullptr,
                     input.size() / static_cast<std::size_t>(request.channels), status);
    return true;
}

}  // namespace quorvel::test
