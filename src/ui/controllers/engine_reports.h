#pragma once
// What the engine reports, fetched every 100 ms on the UI thread: the deck's events (a track or a
// cue that ended, buffer underruns) and the device notices (an output lost or back), which are
// said as one announcement so that none replaces another when several devices go at once.
// UI thread only.
#include <QObject>
#include <QTimer>

namespace quorvel {

class Announcer;
class AudioEngine;
class MusicDeck;

class EngineReports : public QObject {
    Q_OBJECT
  public:
    static constexpr int INTERVAL_MS = 100;

    // Starts fetching at once.
    EngineReports(AudioEngine& engine, MusicDeck& deck, Announcer& announcer,
                  QObject* parent = nullptr);

    void fetch();
    void stop() { _timer.stop(); }

  private:
    AudioEngine& _engine;
    MusicDeck& _deck;
    Announcer& _announcer;
    QTimer _timer;
};

}  // namespace quorvel
