/*
 * Turns a snapshot of the deck, microphone, recording and stream into one spoken line. The bound
 * key calls speak, which reads the facts afresh on each press, so the wording function keeps no
 * state and depends only on what it is given.
 */
#include "on_air_status.h"

#include <QStringList>

#include "core/time_format.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/sentence.h"

namespace quorvel {

QString on_air_sentence(const OnAirFacts& f) {
    QStringList parts;
    if (!f.now.playing) {
        parts << QStringLiteral("No music playing.");
    } else {
        const QString title = f.now.title.isEmpty() ? QStringLiteral("a track") : f.now.title;
        const QString state = f.now.paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
        // A segue ahead takes precedence over the track's end, but not while paused. At position
        // 100 of 200 seconds, rate 1, with a segue at 160, this says one minute to the segue;
        // paused, the same track reports 100 seconds left.
        if (const auto segue = f.now.time_to_segue(); segue && !f.now.paused) {
            parts << fill("{0}: {1}, segue in {2}.", {state, title, qs(format_time(*segue))});
        } else if (const auto left = f.now.time_left()) {
            parts << fill("{0}: {1}, {2} left.", {state, title, qs(format_time(*left))});
        } else {
            // Reached when the length is unknown, so no time is spoken.
            parts << fill("{0}: {1}.", {state, title});
        }
    }
    parts << (f.next ? fill("Next: {0}.", {*f.next}) : QStringLiteral("Queue empty."));
    if (f.stop_after) parts << QStringLiteral("Stops after this track.");
    parts << (f.microphone ? QStringLiteral("Microphone on.") : QStringLiteral("Microphone off."));
    if (f.recording) parts << QStringLiteral("Recording.");
    if (f.streaming) {
        parts << (f.stream_connected ? QStringLiteral("Live.")
                                     : QStringLiteral("Stream reconnecting."));
    }
    if (f.performance_mode) parts << QStringLiteral("Performance mode.");
    if (f.automation) parts << fill("Automation: {0}.", {*f.automation});
    return parts.join(u' ');
}

void OnAirStatus::bind(CommandRegistry& commands) {
    commands.bind(CommandId::speak_status, [this] { speak(); });
}

void OnAirStatus::speak() {
    _announcer.announce(on_air_sentence(_read()));
}

}  // namespace quorvel
