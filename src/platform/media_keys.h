#pragma once
// The keyboard's media keys while another program has the focus, where the desktop hands them
// to a program as system-wide hot keys (Windows). Linux desktops send them to the media-player
// bus instead (see ui/controllers/media_player_bus.h); there this layer does nothing.
// UI thread only: the keys arrive through the thread's event loop.
#include <functional>
#include <memory>

namespace quorvel::platform {

enum class MediaKey { play_pause, stop, next };

class MediaKeyHook {
  public:
    explicit MediaKeyHook(std::function<void(MediaKey)> pressed);
    ~MediaKeyHook();
    MediaKeyHook(const MediaKeyHook&) = delete;
    MediaKeyHook& operator=(const MediaKeyHook&) = delete;

    // Whether any media key was taken (another program may hold them all).
    bool active() const;

  private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace quorvel::platform
