#include "engine_reports.h"

#include <QString>
#include <string>

#include "audio/engine.h"
#include "ui/announcer.h"
#include "ui/controllers/music_deck.h"

namespace quorvel {

EngineReports::EngineReports(AudioEngine& engine, MusicDeck& deck, Announcer& announcer,
                             QObject* parent)
    : QObject(parent), _engine(engine), _deck(deck), _announcer(announcer) {
    _timer.setInterval(INTERVAL_MS);
    connect(&_timer, &QTimer::timeout, this, &EngineReports::fetch);
    _timer.start();
}

void EngineReports::fetch() {
    _deck.poll();
    QString notice;
    for (const std::string& sentence : _engine.drain_notices()) {
        if (!notice.isEmpty()) notice += QLatin1Char(' ');
        notice += QString::fromStdString(sentence);
    }
    if (!notice.isEmpty()) _announcer.announce(notice);
}

}  // namespace quorvel
