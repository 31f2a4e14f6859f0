/*
 * Shows one of the library's two queues, chosen by the queue kind, and edits it with buttons and
 * keys. Each action turns the current row into a path, lets the library change the queue, then
 * rebuilds the rows and announces the result. Removing and clearing also push what the library
 * took out onto _removed, and undo() works back through that stack, latest first. The stack
 * belongs to the dialog, so removals can be undone only while it exists.
 */
#include "queue_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/announcer.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

// Enter on a row plays it; the list keeps every other key.
class EnterPlays : public QObject {
  public:
    // The dialog is also the parent, so it owns the filter and the reference cannot outlive it.
    EnterPlays(QueueDialog& dialog) : QObject(&dialog), _dialog(dialog) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                _dialog.play_on_main();
                // Stops the key here, so neither the list nor the dialog's own Enter handling sees
                // it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QueueDialog& _dialog;
};

}  // namespace

// _kind has to be set before the body runs, because _named() reads it for the window title and the
// accessible names.
QueueDialog::QueueDialog(QueueKind kind, MediaLibrary& library, Announcer& announcer,
                         std::function<void(const TrackEntry&)> play_on_main, QWidget* parent)
    : QDialog(parent),
      _kind(kind),
      _library(library),
      _announcer(announcer),
      _play_on_main(std::move(play_on_main)) {
    setWindowTitle(_named("{0}"));
    resize(520, 400);
    auto* layout = new QVBoxLayout(this);
    _heading = new QLabel(this);
    _heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(_heading);
    _rows = new QListWidget(this);
    _rows->setObjectName(kind == QueueKind::next ? QStringLiteral("next_queue")
                                                 : QStringLiteral("play_queue"));
    _rows->setAccessibleName(_named("{0} track list"));
    _rows->installEventFilter(new EnterPlays(*this));
    layout->addWidget(_rows, 1);

    auto* buttons = new QHBoxLayout();
    // Used only while the constructor runs, as it captures locals by reference.
    auto add = [&](const char* text, const char* name, void (QueueDialog::*action)()) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::fromUtf8(name));
        // Keeps Enter from pressing a button while the focus is elsewhere in the dialog.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    };
    add("Move Up", "move_up_button", &QueueDialog::move_up);
    add("Move Down", "move_down_button", &QueueDialog::move_down);
    add("Remove", "remove_button", &QueueDialog::remove);
    add("Play on Main", "play_button", &QueueDialog::play_on_main);
    buttons->addStretch(1);
    add("Clear Queue", "clear_button", &QueueDialog::clear_queue);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    auto* remove_key = new QShortcut(QKeySequence::Delete, _rows);
    // Delete removes a track only while the list itself has the focus; on a button it does
    // nothing.
    remove_key->setContext(Qt::WidgetShortcut);
    connect(remove_key, &QShortcut::activated, this, &QueueDialog::remove);
    auto* undo_key = new QShortcut(QKeySequence::Undo, this);
    // Undo works from every control of the dialog, as the focus may be on the Remove or Clear
    // Queue button just used.
    undo_key->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo_key, &QShortcut::activated, this, &QueueDialog::undo);

    _rebuild();
    _rows->setFocus();
}

// Puts the queue's name in place of {0}, so one pattern serves both kinds: "Moved up in {0}."
// becomes "Moved up in Play Queue.".
QString QueueDialog::_named(const char* pattern) const {
    return fill(pattern, {_kind == QueueKind::next ? QStringLiteral("Next Queue")
                                                   : QStringLiteral("Play Queue")});
}

// Makes `current` the current row after the refill, cut to the last row if it lies beyond the end.
// With the last of three tracks removed, 2 is asked for and min(2, 1) gives row 1. The default of
// -1 leaves no row current. Callers must work out the row before calling, because clearing the
// list loses it.
void QueueDialog::_rebuild(int current) {
    const std::vector<std::string>& queue = _library.queue_of(_kind);
    const QString heading =
        fill("{0} \u2014 {1} track{2}.", {_named("{0}"), QString::number(queue.size()),
                                          queue.size() == 1 ? QString() : QStringLiteral("s")});
    _heading->setText(heading);
    _heading->setAccessibleName(heading);
    _rows->clear();
    int position = 1;
    for (const std::string& path : queue) {
        const auto entry = _library.find_entry(path);
        // Paths without a library entry are named from the path and keep their row, so rows and
        // queue indexes stay in step.
        const std::string name = entry ? entry->name : track_name_for(path, _library.path_rule());
        auto* row = new QListWidgetItem(
            fill("{0}. {1}", {QString::number(position++), QString::fromStdString(name)}));
        row->setData(Qt::AccessibleTextRole, row->text());
        _rows->addItem(row);
    }
    // The focus stays on the row the user works on, so the next press acts on it again.
    _rows->setCurrentRow(queue.empty() ? -1
                                       : std::min(current, static_cast<int>(queue.size()) - 1));
}

// Depends on _rebuild() having made one row per queue entry in the same order. The bounds check
// covers an empty list, no current row and a queue that has become shorter. The result is a copy,
// so it survives the changes its callers then make to the queue.
std::optional<std::string> QueueDialog::_selected() const {
    const int row = _rows->currentRow();
    const auto& queue = _library.queue_of(_kind);
    if (row < 0 || static_cast<std::size_t>(row) >= queue.size()) return std::nullopt;
    return queue[static_cast<std::size_t>(row)];
}

// `step` is -1 for up and +1 for down. If the library refuses the move, nothing is rebuilt or
// announced.
void QueueDialog::_move(int step) {
    const auto path = _selected();
    if (!path || !_library.queue_move(_kind, *path, step)) return;
    // The argument is worked out before the rows are cleared: a track moved up from row 3 is
    // current again at row 2.
    _rebuild(_rows->currentRow() + step);
    _announcer.announce(step < 0 ? _named("Moved up in {0}.") : _named("Moved down in {0}."));
}

void QueueDialog::move_up() {
    _move(-1);
}

void QueueDialog::move_down() {
    _move(+1);
}

// Keeps the row number rather than the track, so the one that slides into the gap becomes current
// and Delete can be pressed repeatedly.
void QueueDialog::remove() {
    const auto path = _selected();
    if (!path) return;
    const int row = _rows->currentRow();
    QueueRemoval removal = _library.queue_take(_kind, *path);
    // An empty removal is never stored, and undo() counts on that when it reads the first place.
    if (removal.empty()) return;
    _removed.push_back(std::move(removal));
    _rebuild(row);
    _announcer.announce(_named("Removed from {0}."));
}

// Takes back one removal per call. A cleared queue is a single removal, so one undo restores all
// of its tracks.
void QueueDialog::undo() {
    if (_removed.empty()) {
        _announcer.announce(QStringLiteral("Nothing to undo."));
        return;
    }
    const QueueRemoval removal = std::move(_removed.back());
    // Once popped, a removal cannot be put back twice.
    _removed.pop_back();
    _library.queue_put_back(removal);
    // Makes the first restored place current, so the user lands on what has come back.
    _rebuild(static_cast<int>(removal.places.front().first));
    const std::size_t count = removal.places.size();
    // A single track is announced by name, also when it came from clearing a queue that held only
    // that one; several are announced by their number.
    if (count == 1) {
        const std::string& path = removal.places.front().second;
        const auto entry = _library.find_entry(path);
        const std::string name = entry ? entry->name : track_name_for(path, _library.path_rule());
        _announcer.announce(
            fill("{0} restored to the {1}.", {QString::fromStdString(name), _named("{0}")}));
    } else {
        _announcer.announce(
            fill("{0} tracks restored to the {1}.", {QString::number(count), _named("{0}")}));
    }
}

// The entry is looked up before the queue is touched, so a track the library no longer knows stays
// queued.
void QueueDialog::play_on_main() {
    const auto path = _selected();
    if (!path) return;
    const auto entry = _library.find_entry(*path);
    if (!entry) return;  // no longer in the library: the dialog stays open
    // The removal is not kept, so undo() cannot bring back a track taken out by playing it.
    if (_kind == QueueKind::play) _library.queue_take(_kind, *path);
    _play_on_main(*entry);
    accept();
}

// An empty queue adds nothing to the undo stack, so the next undo still reaches the last real
// removal. The announcement is made either way.
void QueueDialog::clear_queue() {
    QueueRemoval removal = _library.queue_take_all(_kind);
    if (!removal.empty()) _removed.push_back(std::move(removal));
    _rebuild();
    _announcer.announce(_named("{0} cleared."));
}

}  // namespace quorvel
