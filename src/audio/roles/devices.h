#pragma once
// The engine's devices and streams: start, restart and stop the outputs and the input, and what
// the device layer says about them. What the Audio tab, the device retries and the shutdown use.
// Thread use: UI thread.
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One entry of the device catalogue.
struct DeviceRecord {
    int index = -1;
    std::string name;
    std::string label;  // "name (output, input)"
    int out_channels = 0;
    int in_channels = 0;
    std::string hostapi;  // "" when the host API is unknown
};

struct AudioStartResult {
    bool ok = false;
    std::string message;
};

class EngineDevices {
  public:
    using StartResult = AudioStartResult;

    virtual StartResult start() = 0;
    // stop_streams, a fresh look at the devices, then start.
    virtual StartResult restart() = 0;
    // restart(), unless the device watch is in the device layer reconnecting a lost device: then
    // nothing is done and nothing is returned at once, so the caller may try again shortly
    // instead of waiting.
    virtual std::optional<StartResult> try_restart() = 0;
    virtual void stop_streams() = 0;
    // At exit: ends every voice, then stop_streams.
    virtual void stop() = 0;
    // Neither waits for a reconnection in progress: they answer from what the device layer
    // said last.
    virtual std::vector<DeviceRecord> list_devices() const = 0;
    virtual std::string status_summary() const = 0;
    virtual int underrun_count() const = 0;
    virtual int overrun_count() const = 0;
    virtual int rate() const = 0;
    virtual int frames_per_block() const = 0;
    virtual bool audio_ok() const = 0;
    virtual bool monitor_stream_active() const = 0;
    virtual bool input_open() const = 0;
    // Sentences about the devices (a stream lost, audio back), oldest first, for the UI thread to
    // announce; never waits for the device layer.
    virtual std::vector<std::string> drain_notices() = 0;

  protected:
    ~EngineDevices() = default;
};

}  // namespace quorvel
