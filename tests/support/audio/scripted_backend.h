#pragma once
// A device layer for tests: a scripted catalogue of host APIs and devices, opens that fail with
// a chosen message, and streams whose callbacks the test pumps block by block.
// Thread use: a test drives it from one thread, or pumps from a second thread while the first
// calls the engine (the stream table is guarded).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/devices/audio_backend.h"

namespace quorvel::test {

class ScriptedBackend : public AudioBackend {
  public:
    struct OpenedStream {
        StreamId id = 0;
        StreamRequest request;
        bool started = false;
        bool closed = false;
        bool failed = false;   // reports an error: no more callbacks, not running
        bool dropped = false;  // ended through drop_stream
    };

    // The script. Change it freely before the engine looks.
    bool is_available = true;
    std::string reason = "PortAudio is not available (test).";
    std::vector<HostApiInfo> apis;
    std::vector<DeviceInfo> device_list;
    std::optional<int> default_output;
    std::optional<int> default_input;
    bool fail_queries = false;         // devices() and host_apis() fail
    bool fail_host_api_query = false;  // only host_apis() fails
    // Device index (-1: the default device) -> message of a failing open.
    std::map<int, std::string> open_failures;
    int refresh_count = 0;
    int open_calls = 0;  // every open_stream, failed ones too
    // Callbacks come by themselves (see AudioBackend::clocked). Read by the engine when it is
    // made, which then runs its own watch thread; a test that sets it later steps the watch
    // itself.
    bool clocked_callbacks = false;
    // Called at the start of every open_stream, on the opening thread: a test can hold a device
    // that takes its time to open there.
    std::function<void()> on_open;

    // Adds a host API and returns its index.
    int add_host_api(const std::string& name);
    // Adds a device and returns its index; the host API's defaults are set with `set_api_defaults`.
    int add_device(const std::string& name, int hostapi, int outputs, int inputs);
    void set_api_defaults(int hostapi, int output, int input);

    // Every stream ever opened, in order.
    std::vector<OpenedStream> opened() const;
    // Streams open and started now, in opening order.
    std::vector<OpenedStream> running() const;

    // Runs one callback of a running stream. Output streams get `frames` stereo frames in
    // `output` (resized); input streams are fed `input`.
    bool pump_output(StreamId id, std::vector<float>& output, unsigned long frames,
                     unsigned status = 0);
    bool pump_input(StreamId id, const std::vector<float>& input, unsigned status = 0);
    // The stream's device goes away: it reports an error and no callback comes any more.
    void fail_stream(StreamId id);

    // AudioBackend
    bool available() const override { return is_available; }
    std::string unavailable_reason() const override { return is_available ? "" : reason; }
    void refresh() override { ++refresh_count; }
    std::optional<std::vector<HostApiInfo>> host_apis() const override;
    std::optional<std::vector<DeviceInfo>> devices() const override;
    std::optional<DeviceInfo> device(int index) const override;
    std::optional<int> default_output_device() const override { return default_output; }
    std::optional<int> default_input_device() const override { return default_input; }
    OpenResult open_stream(const StreamRequest& request) override;
    std::optional<BackendError> start_stream(StreamId stream) override;
    std::optional<BackendError> stop_stream(StreamId stream) override;
    std::optional<BackendError> close_stream(StreamId stream) override;
    bool stream_running(StreamId stream) const override;
    void drop_stream(StreamId stream) override;
    bool clocked() const override { return clocked_callbacks; }

  private:
    mutable std::mutex _lock;
    std::vector<OpenedStream> _streams;
    StreamId _next = 1;
};

}  // namespace quorvel::test
