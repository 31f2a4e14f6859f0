#pragma once
// Engine operations that need the audio device layer while the watch thread may be in it,
// reconnecting a lost device (which can take a while): the interface never waits for it. An
// attempt that finds the layer busy is made again from the event loop a moment later.
// UI thread only.
#include <QObject>
#include <functional>

namespace quorvel {

// Runs `attempt` now and, as long as it returns false (the device layer was busy and nothing was
// done), again every few milliseconds while `context` lives.
void until_done(QObject& context, std::function<bool()> attempt);

}  // namespace quorvel
