/*
 * Lists the library's next queue and lets the user reorder, trim, clear or play from it. The
 * dialog keeps no copy of the queue: each action finds the path behind the current row, asks the
 * library to change or look it up, and after a change rebuilds the rows from the library before
 * announcing the result. Row numbers therefore have to match queue indexes, which _rebuild()
 * ensures and _selected() relies on.
 */
#include "next_queue_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/announcer.h"
#include "ui/sentence.h"

namespace quorvel {

NextQueueDialog::NextQueueDialog(MediaLibrary& library, Announcer& announcer,
                                 std::function<void(const TrackEntry&)> play_on_main,
                                 QWidget* parent)
    : QDialog(parent),
      _library(library),
      _announcer(announcer),
      _play_on_main(std::move(play_on_main)) {
    setWindowTitle(QStringLiteral("Next Queue"));
    resize(520, 400);
    auto* layout = new QVBoxLayout(this);
    _heading = new QLabel(this);
    _heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(_heading);
    _rows = new QListWidget(this);
    _rows->setObjectName(QStringLiteral("next_queue"));
    _rows->setAccessibleName(QStringLiteral("Next Queue track list"));
    layout->addWidget(_rows, 1);

    auto* buttons = new QHBoxLayout();
    // Captures the constructor's locals by reference, so it may only be used in here. The
    // connection itself holds just the dialog and the member pointer.
    auto add = [&](const char* text, const char* name, void (NextQueueDialog::*action)()) {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::fromUtf8(name));
        // Buttons in a dialog are auto-default unless told otherwise, and Enter pressed in the
        // list could then press one of them.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    };
    add("Move Up", "move_up_button", &NextQueueDialog::move_up);
    add("Move Down", "move_down_button", &NextQueueDialog::move_down);
    add("Remove", "remove_button", &NextQueueDialog::remove);
    add("Play on Main", "play_button", &NextQueueDialog::play_on_main);
    buttons->addStretch(1);
    add("Clear Queue", "clear_button", &NextQueueDialog::clear_queue);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    _rebuild();
    _rows->setFocus();
}

// Adds one row for each queued path, in queue order and without skipping, so row n stands for
// queue entry n. The heading carries the count: one entry gives "1 track.", none gives "0
// tracks.".
void NextQueueDialog::_rebuild() {
    const std::vector<std::string>& queue = _library.next_queue();
    const QString heading =
        fill("Next Queue \u2014 {0} track{1}.",
             {QString::number(queue.size()), queue.size() == 1 ? QString() : QStringLiteral("s")});
    _heading->setText(heading);
    _heading->setAccessibleName(heading);
    _rows->clear();
    int position = 1;
    for (const std::string& path : queue) {
        const auto entry = _library.find_entry(path);
        // A path the library has no entry for still gets a row, named from the path itself;
        // leaving it out would shift every later row against the queue.
        const std::string name = entry ? entry->name : track_name_for(path, _library.path_rule());
        auto* row = new QListWidgetItem(
            fill("{0}. {1}", {QString::number(position++), QString::fromStdString(name)}));
        row->setData(Qt::AccessibleTextRole, row->text());
        _rows->addItem(row);
    }
    // No row is current after a rebuild, so the row actions do nothing until the user picks one.
    _rows->setCurrentRow(-1);
}

// Reads the queue afresh and checks the row against its present size, so a row beyond a queue that
// has become shorter gives nothing. The path is returned as a copy and stays usable after the
// library changes the queue.
std::optional<std::string> NextQueueDialog::_selected() const {
    const int row = _rows->currentRow();
    const auto& queue = _library.next_queue();
    if (row < 0 || static_cast<std::size_t>(row) >= queue.size()) return std::nullopt;
    return queue[static_cast<std::size_t>(row)];
}

// The library decides whether the track can move. When it reports no change, the rows, the current
// row and the announcer are left alone.
void NextQueueDialog::move_up() {
    const auto path = _selected();
    if (!path || !_library.next_queue_move_up(*path)) return;
    _rebuild();
    _announcer.announce(QStringLiteral("Moved up in Next Queue."));
}

void NextQueueDialog::move_down() {
    const auto path = _selected();
    if (!path || !_library.next_queue_move_down(*path)) return;
    _rebuild();
    _announcer.announce(QStringLiteral("Moved down in Next Queue."));
}

void NextQueueDialog::remove() {
    const auto path = _selected();
    if (!path || !_library.next_queue_remove(*path)) return;
    _rebuild();
    _announcer.announce(QStringLiteral("Removed from Next Queue."));
}

// Leaves the queue as it is. The dialog closes only once the track has been handed to the
// callback.
void NextQueueDialog::play_on_main() {
    const auto path = _selected();
    if (!path) return;
    const auto entry = _library.find_entry(*path);
    if (!entry) return;  // no longer in the library: the dialog stays open
    _play_on_main(*entry);
    accept();
}

// Needs no current row. The announcement is made for an already empty queue too.
void NextQueueDialog::clear_queue() {
    _library.next_queue_clear();
    _rebuild();
    _announcer.announce(QStringLiteral("Next Queue cleared."));
}

}  // namespace quorvel
