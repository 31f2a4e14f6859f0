#pragma once
// What the music deck needs of the playback-control area: what plays now and what is queued.
// The Music panel implements it. UI thread only.
#include <QString>
#include <optional>

namespace quorvel {

class DeckView {
  public:
    // The playing track's name, or none.
    virtual void set_now_playing(const std::optional<QString>& name) = 0;
    // How many tracks wait and the name of the next one.
    virtual void set_queue_status(int count,
                                  const std::optional<QString>& next_name = std::nullopt) = 0;
    // Whether the queue waits when the playing track ends.
    virtual void set_stop_after(bool on) = 0;

  protected:
    ~DeckView() = default;
};

}  // namespace quorvel
