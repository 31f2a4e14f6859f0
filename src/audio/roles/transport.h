#pragma once
// The engine's music transport: the main track's start, stop, fades, pitch, position, loop and
// markers, the snapshot the window shows and the events of tracks that ended.
// Thread use: UI thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// How `start_music` starts the main track; the defaults are a plain start from the top.
struct MusicStart {
    double fade_in = 0.0;
    bool loop = false;
    // Fade-out of the outgoing main track; 0 stops it at once, unless `keep_outgoing`.
    double crossfade_duration = 0.0;
    // A segue without a crossfade: the outgoing main track plays on to its end under the new
    // one, and its end counts as stopped, not as a natural end.
    bool keep_outgoing = false;
    std::optional<double> intro{};
    std::optional<double> outro{};
    double auto_fade_out = 0.0;
    std::optional<double> start_at{};
    // Linear gain of the track for its whole play (loudness levelling); 1 plays the file as is.
    double gain = 1.0;
    // Where the sound of the file ends (its cue-out): without a loop the track ends there.
    std::optional<double> end_at{};
    // Where the next track may start: once heard, the engine reports a segue event.
    std::optional<double> segue_at{};
};

// The main track: which file, and whether it has finished.
struct MainTrack {
    std::filesystem::path path;
    bool finished = false;
};

// What the window shows, copied under one engine lock.
struct EngineStatus {
    bool audio_ok = false;
    // A main track exists and has not finished.
    bool playing = false;
    bool paused = false;
    bool loop = false;
    std::optional<MainTrack> main;
    double main_position = 0.0;
    // The main track's length in seconds, once its file is open.
    std::optional<double> main_length;
    std::size_t monitor_voices = 0;
    int underruns = 0;
    // The main track's pitch in semitones and its markers.
    double main_pitch = 0.0;
    std::optional<double> main_intro;
    std::optional<double> main_outro;
    // Where the main track gives way to the next one, and where it ends, when they are set.
    std::optional<double> main_segue;
    std::optional<double> main_end;
    // Counts the main tracks started; a new number is a new track, even of the same file.
    std::uint64_t main_serial = 0;
};

// A record the render cycle leaves for the UI thread.
struct EngineEvent {
    // segue_reached: the main track numbered `serial` has been heard up to its segue point.
    enum class Type { music_finished, cue_finished, segue_reached };
    Type type = Type::music_finished;
    std::string label;
    // The three below belong to a music_finished event only.
    bool user_stopped = false;
    std::optional<std::string> error;
    bool is_main = false;
    std::uint64_t serial = 0;  // of a segue_reached event: EngineStatus::main_serial
};

class EngineTransport {
  public:
    // Nothing on success, or the sentence to announce. A `gain` (linear) stays with the voice
    // for its whole play.
    virtual std::optional<std::string> start_music(const std::filesystem::path& path,
                                                   const MusicStart& how = {}) = 0;
    virtual void stop_music() = 0;
    virtual void fade_out_music(double duration = 1.0) = 0;
    virtual void reverb_stop_music(double tail_time = 0.8) = 0;
    // These three return false when no main track is playing.
    virtual bool set_pitch(double semitones) = 0;
    virtual bool seek_to(double seconds) = 0;
    virtual bool set_paused(bool paused) = 0;
    virtual void set_loop(bool enabled) = 0;
    virtual void set_markers(std::optional<double> intro, std::optional<double> outro) = 0;
    // The main track's segue and end points, when they become known while it plays.
    virtual void set_segue(std::optional<double> segue_at, std::optional<double> end_at) = 0;
    virtual double main_position() const = 0;
    virtual std::optional<MainTrack> main_track() const = 0;
    virtual bool is_playing() const = 0;
    virtual EngineStatus status() const = 0;
    // Every queued event, oldest first; never blocks. Also releases finished voices.
    virtual std::vector<EngineEvent> drain_events() = 0;

  protected:
    ~EngineTransport() = default;
};

}  // namespace quorvel
