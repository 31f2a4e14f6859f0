#pragma once
// What the engine reports, taken from every tick of the engine state: the deck's events (a track
// or a cue that ended, buffer underruns) and the device notices (an output lost or back), which
// are said as one announcement so that none replaces another when several devices go at once.
// UI thread only.
#include <QObject>

namespace quorvel {

class Announcer;
class EngineState;
class MusicDeck;
struct EngineTick;

class EngineReports : public QObject {
    Q_OBJECT
  public:
    // Listens to `state` from construction on.
    EngineReports(EngineState& state, MusicDeck& deck, Announcer& announcer,
                  QObject* parent = nullptr);

    void report(const EngineTick& tick);
    // At shutdown: nothing more is said.
    void stop() { _stopped = true; }

  private:
    MusicDeck& _deck;
    Announcer& _announcer;
    bool _stopped = false;
};

}  // namespace quorvel
