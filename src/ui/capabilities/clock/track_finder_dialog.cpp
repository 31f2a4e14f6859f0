/*
 * Turns a typed length, or the word fill, into a list of the library's tracks nearest to it and
 * queues the one picked. A change of the text runs find, which gathers the known lengths, ranks
 * them and rebuilds the rows and the summary. Enter in the box runs it once more, speaks the
 * summary and moves the focus to the rows. The rows and _paths are filled side by side, so a row's
 * number is also its index in _paths, and queue_current relies on that.
 */
#include "ui/capabilities/clock/track_finder_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "core/media_library.h"
#include "core/post_clock.h"
#include "core/time_format.h"
#include "ui/announcer.h"
#include "ui/sentence.h"

namespace quorvel {

TrackFinderDialog::TrackFinderDialog(MediaLibrary& library, Announcer& announcer,
                                     LengthOf length_of, Gap gap, QWidget* parent)
    : QDialog(parent),
      _library(library),
      _announcer(announcer),
      _length_of(std::move(length_of)),
      _gap(std::move(gap)) {
    setWindowTitle(QStringLiteral("Find a Track by Length"));
    resize(480, 400);
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(
        QStringLiteral("Length (minutes:seconds, or fill for the gap to the next post):"), this);
    layout->addWidget(prompt);
    _length = new QLineEdit(this);
    _length->setObjectName(QStringLiteral("length"));
    _length->setAccessibleName(QStringLiteral("Length"));
    prompt->setBuddy(_length);
    layout->addWidget(_length);
    _summary = new QLabel(this);
    _summary->setObjectName(QStringLiteral("summary"));
    _summary->setWordWrap(true);
    layout->addWidget(_summary);
    _rows = new QListWidget(this);
    _rows->setObjectName(QStringLiteral("found_tracks"));
    _rows->setAccessibleName(QStringLiteral("Tracks closest to the length"));
    layout->addWidget(_rows, 1);

    auto* buttons = new QHBoxLayout();
    auto* queue = new QPushButton(QStringLiteral("Queue"), this);
    queue->setObjectName(QStringLiteral("queue_button"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    // Push buttons in a dialog are auto default unless told otherwise, and Enter pressed elsewhere
    // in the dialog could then click one of them.
    for (QPushButton* b : {queue, close}) b->setAutoDefault(false);
    buttons->addWidget(queue);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(queue, &QPushButton::clicked, this, &TrackFinderDialog::queue_current);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_length, &QLineEdit::textChanged, this, [this] { find(); });
    _length->installEventFilter(this);
    _rows->installEventFilter(this);
    _length->setFocus();
}

void TrackFinderDialog::find() {
    // Both are emptied before the text is looked at, so an early return leaves no row, and no
    // path, from an earlier length to be queued.
    _rows->clear();
    _paths.clear();
    const QString typed = _length->text().trimmed();
    std::optional<double> target;
    if (typed.compare(QStringLiteral("fill"), Qt::CaseInsensitive) == 0) {
        target = _gap();
        if (!target) {
            _summary->setText(QStringLiteral("The queue already reaches the next post."));
            return;
        }
    } else {
        target = parse_length(typed.toStdString());
    }
    if (!target) {
        _summary->setText(typed.isEmpty() ? QString()
                                          : QStringLiteral("Type a length such as 3:20."));
        return;
    }
    // One entry for each track, the unknown ones included, keeps the positions here equal to those
    // in the library. The index of a candidate is used on tracks() below and would name the wrong
    // track if the unknown lengths were left out.
    std::vector<std::optional<double>> lengths;
    std::size_t unknown = 0;
    for (const TrackEntry& entry : _library.tracks()) {
        lengths.push_back(_length_of(entry.path));
        if (!lengths.back()) ++unknown;
    }
    const auto found = closest_lengths(lengths, *target, TRACKS);
    for (const LengthCandidate& c : found) {
        const TrackEntry& entry = _library.tracks()[c.index];
        auto* row = new QListWidgetItem(
            fill("{0}, {1}", {QString::fromStdString(entry.name), qs(format_time(c.length))}));
        row->setData(Qt::AccessibleTextRole, row->text());
        _rows->addItem(row);
        _paths.push_back(entry.path);
    }
    QString summary =
        found.empty()
            ? QStringLiteral("No track has a known length yet.")
            : fill("{0} track{1} near {2}.",
                   {QString::number(found.size()),
                    found.size() == 1 ? QString() : QStringLiteral("s"), qs(format_time(*target))});
    // With 14 tracks of which 12 are measured, the 2 others are told in a second sentence. When
    // nothing was found, the first sentence has already said that no length is known.
    if (unknown > 0 && !found.empty())
        summary += fill(" {0} more not measured yet.", {QString::number(unknown)});
    _summary->setText(summary);
    // The closest track is current at once, so after Enter in the length box a second Enter queues
    // it without an arrow key.
    if (!found.empty()) _rows->setCurrentRow(0);
}

void TrackFinderDialog::queue_current() {
    const int row = _rows->currentRow();
    // An empty list has -1 as its current row. The dialog then stays open and nothing is said.
    if (row < 0 || static_cast<std::size_t>(row) >= _paths.size()) return;
    const std::string& path = _paths[static_cast<std::size_t>(row)];
    const auto entry = _library.find_entry(path);
    const QString name = entry ? QString::fromStdString(entry->name) : QString();
    if (_library.queue_add(path)) {
        _announcer.announce(fill("{0} queued as next.", {name}));
    } else {
        _announcer.announce(fill("{0} is already in the queue.", {name}));
    }
    accept();
}

// Takes Enter from the box and from the rows before they or QDialog can act on it. In the box it
// searches again even if the text is unchanged, since more lengths may have been read, or the gap
// may have moved, since the last keystroke.
bool TrackFinderDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && watched == _length) {
            // From the length to the tracks found, with what was found said.
            find();
            _announcer.announce(_summary->text());
            if (_rows->count() > 0) _rows->setFocus();
            return true;
        }
        if (enter && watched == _rows) {
            queue_current();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quorvel
