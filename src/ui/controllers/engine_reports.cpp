/*
 * Passes the engine events of a tick to the deck, then joins the tick's notices with spaces and
 * announces them once.
 */
#include "engine_reports.h"

#include <QString>
#include <string>

#include "ui/announcer.h"
#include "ui/controllers/music_deck.h"
#include "ui/engine_state.h"

namespace quorvel {

EngineReports::EngineReports(EngineState& state, MusicDeck& deck, Announcer& announcer,
                             QObject* parent)
    : QObject(parent), _deck(deck), _announcer(announcer) {
    connect(&state, &EngineState::ticked, this, &EngineReports::report);
}

void EngineReports::report(const EngineTick& tick) {
    // Stopping keeps the connection but ignores the tick: its events do not reach the deck either,
    // so no queued track starts.
    if (_stopped) return;
    _deck.take_events(tick.events);
    QString notice;
    for (const std::string& sentence : tick.notices) {
        if (!notice.isEmpty()) notice += QLatin1Char(' ');
        notice += QString::fromStdString(sentence);
    }
    if (!notice.isEmpty()) _announcer.announce(notice);
}

}  // namespace quorvel
