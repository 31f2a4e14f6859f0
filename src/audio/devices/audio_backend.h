#pragma once
// The device layer the engine talks to: host-API and device catalogue, defaults, and callback
// streams. `PortAudioBackend` is the real one; tests use a scripted one, so every device rule of
// the engine runs without hardware.
//
// Thread use: every member is called on the UI thread, except that a stream's callback runs on
// the backend's audio thread between `start_stream` and the return of `stop_stream`/`close_stream`.
// The engine's watch thread may call the members too; the engine never lets two threads into the
// device layer at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct HostApiInfo {
    std::string name;
    int default_output = -1;  // device index, negative when there is none
    int default_input = -1;
};

struct DeviceInfo {
    int index = -1;
    std::string name;
    int hostapi = -1;  // index into the host-API list
    int max_output_channels = 0;
    int max_input_channels = 0;
    double default_low_output_latency = 0.0;
    double default_low_input_latency = 0.0;
};

// Bits of the status a callback receives.
enum StreamStatusFlag : unsigned {
    STATUS_INPUT_UNDERFLOW = 1u << 0,
    STATUS_INPUT_OVERFLOW = 1u << 1,
    STATUS_OUTPUT_UNDERFLOW = 1u << 2,
    STATUS_OUTPUT_OVERFLOW = 1u << 3,
};

// A plain function pointer rather than std::function: it is called on the audio thread and must
// not allocate. `input` is null for output streams, `output` null for input streams; samples are
// interleaved 32-bit float.
using StreamCallbackFn = void (*)(void* user, const float* input, float* output,
                                  unsigned long frames, unsigned status) noexcept;

struct StreamRequest {
    std::optional<int> device;  // nullopt: the backend's default device for the direction
    bool output = true;
    int channels = 2;
    double sample_rate = 44100.0;
    unsigned long frames_per_buffer = 256;
    // Host-specific settings that let a shared-mode device convert to our rate (Windows WASAPI).
    bool auto_convert = false;
    StreamCallbackFn callback = nullptr;
    void* user = nullptr;
};

// A failure as the library reports it: `kind` names the failure class, `message` its text.
struct BackendError {
    std::string kind;
    std::string message;
};

using StreamId = std::uint64_t;

struct OpenResult {
    std::optional<StreamId> stream;
    BackendError error;  // meaningful when `stream` is empty
};

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    // False when the audio library could not be loaded or initialised; `unavailable_reason`
    // then says why, as a sentence.
    virtual bool available() const = 0;
    virtual std::string unavailable_reason() const = 0;

    // Re-reads the catalogue (devices plugged in or a sound server started since). Only call it
    // with no stream open.
    virtual void refresh() = 0;

    // nullopt when the query fails.
    virtual std::optional<std::vector<HostApiInfo>> host_apis() const = 0;
    virtual std::optional<std::vector<DeviceInfo>> devices() const = 0;
    virtual std::optional<DeviceInfo> device(int index) const = 0;
    // The library-wide defaults; nullopt when there is none or the query fails.
    virtual std::optional<int> default_output_device() const = 0;
    virtual std::optional<int> default_input_device() const = 0;

    virtual OpenResult open_stream(const StreamRequest& request) = 0;
    // Errors of start are reported; errors of stop and close are the caller's to ignore.
    virtual std::optional<BackendError> start_stream(StreamId stream) = 0;
    virtual std::optional<BackendError> stop_stream(StreamId stream) = 0;
    virtual std::optional<BackendError> close_stream(StreamId stream) = 0;

    // False once a started stream has stopped by itself or reports an error (its device went
    // away, its audio server quit); true while it runs.
    virtual bool stream_running(StreamId stream) const = 0;
    // Ends a stream whose device has gone. Unlike stop and close it never waits for the device,
    // which may never answer again.
    virtual void drop_stream(StreamId stream) = 0;
    // True when callbacks come by themselves at the device's pace, so a running stream whose
    // callbacks stop has stalled. False for a layer whose callbacks a test drives.
    virtual bool clocked() const { return true; }
};

}  // namespace quorvel
