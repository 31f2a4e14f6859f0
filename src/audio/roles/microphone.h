#pragma once
// The engine's microphone: its input stream and its settings.
// Thread use: UI thread.
#include <optional>
#include <string>

namespace quorvel {

struct MicRefresh {
    bool done = true;
    std::optional<std::string> problem;
};

class EngineMicrophone {
  public:
    // Applies the microphone settings now; nothing, or a problem sentence to announce.
    virtual std::optional<std::string> refresh_mic() = 0;
    // refresh_mic(), unless the input stream must be opened while the device watch is in the
    // device layer reconnecting a lost device: then nothing changes and `done` is false, so the
    // caller may try again shortly instead of waiting.
    virtual MicRefresh try_refresh_mic() = 0;
    virtual bool mic_active() const = 0;

  protected:
    ~EngineMicrophone() = default;
};

}  // namespace quorvel
