#pragma once
// What the render cycle needs of a music, cue or monitor voice. The streaming music voice
// implements it; the engine keeps such voices in its music and monitor lists.
// Thread use: `render`, `render_single`, `finished` and `user_stopped` are called on the audio
// thread under the engine lock and must not allocate or wait for more than the voice's own brief
// lock; `label` and `error_text` are read on the UI thread when the voice's event is drained;
// `stop` is called on the UI thread under the engine lock.
#include <cstddef>
#include <optional>
#include <string>

namespace quorvel {

class MixVoice {
public:
    virtual ~MixVoice() = default;

    virtual bool finished() const noexcept = 0;
    virtual bool user_stopped() const noexcept = 0;
    // True for cue and monitor previews: a finished cue voice reports "cue_finished".
    virtual bool is_cue() const noexcept = 0;
    // The file name without folder and extension.
    virtual std::string label() const = 0;
    // The reading or decoding failure that ended the voice, if any.
    virtual std::optional<std::string> error_text() const = 0;

    // Hard stop: user-stopped and finished at once; nothing more is rendered.
    virtual void stop() = 0;

    // Adds one block to the master and monitor buses (interleaved stereo) with the voice's two
    // routing gains times `gain`.
    virtual void render(float* master, float* monitor, std::size_t frames, double gain,
                        double dt) noexcept = 0;
    // Adds one block to a single bus at the stronger of the two routing gains times `gain`.
    virtual void render_single(float* bus, std::size_t frames, double gain, double dt) noexcept = 0;
};

}  // namespace quorvel
