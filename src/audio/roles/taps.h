#pragma once
// The engine's taps: what hears the main output besides the audience (the recorder, the stream,
// any meter to come), and who is told of every start (the show log, the stream's titles).
// Thread use: UI thread; OutputTap::take on the audio thread.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace quorvel {

// Something that takes every block the main output plays.
class OutputTap {
  public:
    // Audio thread, engine lock held: never allocates, frees, waits or touches a file.
    virtual void take(const float* frames, std::size_t count) noexcept = 0;

  protected:
    ~OutputTap() = default;
};

// A track started on the main output, or a sound effect triggered: what the show log hears.
struct PlayStart {
    enum class Kind { track, effect };
    Kind kind = Kind::track;
    std::filesystem::path path;  // a track's file
    std::string label;           // an effect's label
};

class EngineTaps {
  public:
    // Room for the taps at once; a tap past it is refused.
    static constexpr std::size_t MAX_TAPS = 8;
    using StartListener = std::function<void(const PlayStart&)>;

    // From the next block on, every block the main output plays is handed to `tap` too (not
    // owned). False when the taps are full. Attaching one already attached changes nothing.
    virtual bool attach_tap(OutputTap& tap) = 0;
    // Once this returns, no callback touches `tap`.
    virtual void detach_tap(OutputTap& tap) = 0;
    // Called on the UI thread, after the engine lock is released, for every main track started
    // and every effect triggered, in the order the listeners were added. The number removes it.
    virtual int add_start_listener(StartListener listener) = 0;
    virtual void remove_start_listener(int id) = 0;

  protected:
    ~EngineTaps() = default;
};

}  // namespace quorvel
