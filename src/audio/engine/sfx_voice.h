#pragma once
// One playing sound effect: a decoded buffer played once (or round and round) from memory at a
// fixed gain (unity unless levelling or the cart's level gives it another).
// Thread use: created on the UI thread (trigger_sfx), rendered and flagged under the engine
// lock; `render` runs on the audio thread and never allocates. The buffer is shared with the
// window's cache of decoded slots and never changed; the voice's reference is dropped on the UI
// thread.
#include <cstddef>
#include <memory>
#include <string>

#include "audio/dsp/stereo_buffer.h"

namespace quorvel {

class SfxVoice {
  public:
    SfxVoice(std::shared_ptr<const StereoBuffer> data, std::string label = "", float gain = 1.0f,
             bool loop = false);

    std::shared_ptr<const StereoBuffer> data;
    std::size_t pos = 0;
    bool done = false;
    // Has been mixed into a block: a voice retired before that leaves without a sound.
    bool sounded = false;
    std::string label;
    float gain = 1.0f;
    // Plays from the top again at its end, until stopped or faded out.
    bool loop = false;
    static constexpr const char* kind = "sfx";
    // A fade to silence in progress: frames it has left and its whole length (0: none).
    std::size_t fade_left = 0;
    std::size_t fade_total = 0;

    // Starts a linear fade to silence over `frames`; the voice is done when it ends. A fade that
    // runs already keeps going unless the new one ends sooner. Under the engine lock.
    void fade_out(std::size_t frames) noexcept;

    // Adds the next frames to the first frames of `bus` (interleaved stereo, `frames` long);
    // sets `done` when the data is used up. `done` itself does not stop the rendering, so a voice
    // flagged since the last block still plays this one.
    void render(float* bus, std::size_t frames) noexcept;

  private:
    // `n` frames from `pos` (within the data), with the fade when one runs.
    void _render_piece(float* bus, std::size_t n, std::size_t length) noexcept;
};

}  // namespace quorvel
