#pragma once
// What the engine needs of a music, cue or monitor voice. The streaming music voice implements
// it; the engine keeps such voices in its music and monitor lists. Fake voices in the engine tests
// implement it too, which keeps the mixer's tests free of reader threads.
// Thread use: `render`, `render_single`, `finished`, `user_stopped`, `pitch`, the pitch-fade gain,
// `fade_out_total` and `start_fade_out` are called on the audio thread under the engine lock and
// must not allocate or wait for more than the voice's own brief lock; `label` and `error_text`
// are read on the UI thread when the voice's event is drained; `stop` and the transport setters
// are called on the UI thread under the engine lock.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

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
    // The file played.
    virtual const std::filesystem::path& path() const = 0;

    // Hard stop: user-stopped and finished at once; nothing more is rendered.
    virtual void stop() = 0;
    // Marks the voice as ended by a command without ending it (a fade-out does that).
    virtual void mark_user_stopped() noexcept = 0;
    // A linear fade to silence over `seconds`; the voice finishes when it ends.
    virtual void start_fade_out(double seconds) = 0;
    // Length of the fade-out in progress, 0 while none has started.
    virtual double fade_out_total() const = 0;

    // Transport requests, taken up by the voice from its next block.
    virtual void set_pitch(double semitones) = 0;
    virtual void set_loop(bool enabled) = 0;
    virtual void set_markers(std::optional<double> intro, std::optional<double> outro) = 0;
    virtual void seek_to(double seconds) = 0;
    virtual void set_paused(bool paused) = 0;
    virtual void set_routing(double route_master, double route_monitor) noexcept = 0;

    // The engine's rate changed (a restart at another sample rate; no callback runs meanwhile):
    // from here on the voice plays for `rate`, on from where the listener is, at its own pitch.
    // UI thread, under the engine lock.
    virtual void set_output_rate(int rate) { (void)rate; }

    virtual double pitch() const noexcept = 0;
    virtual bool paused() const noexcept = 0;
    // Whether the voice loops (the whole file or between its markers).
    virtual bool loop() const { return false; }
    // The intro and outro markers the voice plays with.
    virtual std::pair<std::optional<double>, std::optional<double>> markers() const { return {}; }
    // The file's length in seconds, once known.
    virtual std::optional<double> length_seconds() const noexcept { return std::nullopt; }
    // Where the track gives way to the next one and where its sound ends (file seconds).
    virtual std::optional<double> segue_at() const noexcept { return std::nullopt; }
    virtual std::optional<double> end_at() const noexcept { return std::nullopt; }
    virtual void set_segue(std::optional<double> segue_at, std::optional<double> end_at) {
        (void)segue_at;
        (void)end_at;
    }
    // True once, in the first block heard at or past the segue point while playing. Audio
    // thread only.
    virtual bool take_segue() noexcept { return false; }
    // Seconds of the file the listener has heard so far.
    virtual double played_seconds() const noexcept = 0;
    // The engine's pitch fade keeps its gain in the voice; audio thread only.
    virtual double pitch_fade_gain() const noexcept = 0;
    virtual void set_pitch_fade_gain(double gain) noexcept = 0;

    // True when the next block of `frames` frames can be rendered from audio already prepared
    // (or the voice has nothing more to prepare). Lets tests render deterministically.
    virtual bool ready(std::size_t frames) const noexcept {
        (void)frames;
        return true;
    }

    // Adds one block to the master and monitor buses (interleaved stereo) with the voice's two
    // routing gains times `gain`.
    virtual void render(float* master, float* monitor, std::size_t frames, double gain,
                        double dt) noexcept = 0;
    // Adds one block to a single bus at the stronger of the two routing gains times `gain`.
    virtual void render_single(float* bus, std::size_t frames, double gain, double dt) noexcept = 0;
};

}  // namespace quorvel
