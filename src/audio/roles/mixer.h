#pragma once
// The engine's mixer: the two volumes, the sound effects and the moves that silence everything.
// Thread use: UI thread, but trigger_sfx_any_thread from any thread.
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/stereo_buffer.h"

namespace quorvel {

class EngineMixer {
  public:
    // False (nothing happens) without audio. `gain` (linear) stays with the voice to its end; a
    // `loop` plays from the top again at the end until a stop or a fade.
    virtual bool trigger_sfx(std::shared_ptr<const StereoBuffer> data, std::string label = "",
                             double gain = 1.0, bool loop = false) = 0;
    // trigger_sfx for a control outside the window (a MIDI pad), from any thread: it only takes
    // the engine lock, like the UI thread's operations, and tells the start listeners nothing;
    // the caller reports the start on the UI thread with report_effect_start.
    virtual bool trigger_sfx_any_thread(std::shared_ptr<const StereoBuffer> data,
                                        std::string label = "", double gain = 1.0,
                                        bool loop = false) = 0;
    virtual void report_effect_start(const std::string& label) = 0;
    // The slot labels of the effects playing now, once each.
    virtual std::vector<std::string> playing_effects() const = 0;
    virtual void stop_all_sfx() = 0;
    // The effects of one label fade to silence over `seconds` (at least a block's worth), and
    // whether any of them sounds and is not fading.
    virtual void fade_out_sfx(const std::string& label, double seconds) = 0;
    virtual bool sfx_sounding(const std::string& label) const = 0;
    // Fades every music voice (main, cue, previews) and every effect to silence over `seconds`;
    // a paused track stops at once. The music ends as if stopped by the user.
    virtual void fade_out_everything(double seconds) = 0;
    virtual int sfx_volume() const = 0;
    virtual int music_volume() const = 0;
    virtual int set_sfx_volume(double percent) = 0;
    virtual int set_music_volume(double percent) = 0;
    virtual void emergency_stop() = 0;

  protected:
    ~EngineMixer() = default;
};

}  // namespace quorvel
