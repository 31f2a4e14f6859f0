/*
 * Lists the details of one track in a single label with a Close button. song_info_lines() turns
 * the entry into lines, leaving out what is not set, and the constructor appends the caller's
 * extra lines and joins them all. The text is built once, so later changes to the entry do not
 * show.
 */
#include "song_info_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <map>

#include "core/time_format.h"
#include "ui/dialogs/track_dialogs_text.h"
#include "ui/sentence.h"

namespace quorvel {

QStringList song_info_lines(const TrackEntry& entry) {
    QStringList lines{fill("Name: {0}", {QString::fromStdString(entry.name)}),
                      fill("File: {0}", {QString::fromStdString(entry.path)})};
    // A fade of zero counts as none and gets no line.
    if (entry.fade_in > 0.0) lines << fill("Fade-in: {0} seconds", {seconds_text(entry.fade_in)});
    if (entry.fade_out > 0.0)
        lines << fill("Fade-out: {0} seconds", {seconds_text(entry.fade_out)});
    // Markers are tested for presence, not value, so one set at 0.0 seconds is still listed.
    if (entry.intro) lines << fill("Intro marker: {0}", {qs(format_time(*entry.intro))});
    if (entry.outro) lines << fill("Outro marker: {0}", {qs(format_time(*entry.outro))});
    // Hot cues are JSON: anything but an object gives no cue lines, and a cue whose value is not a
    // number is skipped.
    if (entry.hot_cues.is_object()) {
        std::map<std::string, double> cues;  // ascending by the cue number's text
        for (auto it = entry.hot_cues.begin(); it != entry.hot_cues.end(); ++it) {
            if (it->is_number()) cues.emplace(it.key(), it->get<double>());
        }
        // The keys are compared as strings, so cue "10" is listed before cue "2".
        for (const auto& [number, seconds] : cues) {
            lines << fill("Cue {0}: {1}",
                          {QString::fromStdString(number), qs(format_time(seconds))});
        }
    }
    return lines;
}

SongInfoDialog::SongInfoDialog(const TrackEntry& entry, Announcer& /*announcer*/, QWidget* parent,
                               const QStringList& more)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Song Information"));
    resize(480, 350);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel((song_info_lines(entry) + more).join(u'\n'), this);
    text->setObjectName(QStringLiteral("song_information"));
    text->setAccessibleName(QStringLiteral("Song information"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The standard Close button has the reject role, so clicking it emits rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog itself has the focus, so the reader starts with the label.
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
}

}  // namespace quorvel
