#pragma once
// The engine's time-call bus: a spoken call in the headphones, timed to the main track.
// Thread use: UI thread.
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class TimeCallBus {
  public:
    // `sound` (mono, at the engine's rate) plays on the monitor output only, at `gain`: from the
    // frame at which the main track reaches `at` (its own seconds), or at once when `at` is
    // nothing. It replaces a call armed before that has not started; a call that sounds plays on
    // until the next one starts. An armed call is dropped when another track becomes the main
    // one, when the track ends, or when the track is taken past its mark (a seek). Without a
    // separate monitor output a call is not mixed anywhere.
    virtual void arm_time_call(std::shared_ptr<const std::vector<float>> sound,
                               std::optional<double> at, double gain) = 0;
    // Ends the armed call and the one sounding.
    virtual void cancel_time_call() = 0;
    virtual bool time_call_armed() const = 0;
    virtual bool time_call_sounding() const = 0;

  protected:
    ~TimeCallBus() = default;
};

}  // namespace quorvel
