/*
 * Lists the play history and plays the chosen record through a callback. The constructor makes one
 * row per history record; Enter in the list and the Play Selected button both end in
 * play_selected(), which uses the row number as an index into the library's history. Records are
 * JSON and may be malformed, so their fields are read through text_field(), which turns anything
 * unusable into an empty string.
 */
#include "recently_played_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/media_library.h"
#include "ui/announcer.h"

namespace quorvel {

namespace {

// A record that is no object, a missing key and a value that is no string all give "", so callers
// have just one case to check. A name stored as the number 5, for instance, shows as "?".
std::string text_field(const Json& record, const char* key) {
    if (!record.is_object()) return {};
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

RecentlyPlayedDialog::RecentlyPlayedDialog(MediaLibrary& library, Play play, Announcer& announcer,
                                           QWidget* parent)
    : QDialog(parent), _library(library), _play(std::move(play)), _announcer(announcer) {
    setWindowTitle(QStringLiteral("Recently Played"));
    resize(480, 400);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Select a track and press Enter to play it."), this));
    _rows = new QListWidget(this);
    _rows->setObjectName(QStringLiteral("recently_played"));
    _rows->setAccessibleName(QStringLiteral("Recently played tracks"));
    // Even a record without a name gets a row. Skipping it would make play_selected() pick the
    // wrong record for the rows below.
    for (const Json& record : _library.recently_played()) {
        const std::string name = text_field(record, "name");
        auto* row =
            new QListWidgetItem(name.empty() ? QStringLiteral("?") : QString::fromStdString(name));
        row->setData(Qt::AccessibleTextRole, row->text());
        _rows->addItem(row);
    }
    _rows->installEventFilter(this);
    layout->addWidget(_rows, 1);

    auto* buttons = new QHBoxLayout();
    auto* play_button = new QPushButton(QStringLiteral("Play Selected"), this);
    play_button->setObjectName(QStringLiteral("play_button"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    // With auto-default off, Enter does not press a button on behalf of another control.
    for (QPushButton* b : {play_button, close}) b->setAutoDefault(false);
    buttons->addWidget(play_button);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(play_button, &QPushButton::clicked, this, &RecentlyPlayedDialog::play_selected);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    _rows->setFocus();
}

// Handles Enter for the list only and reports it as consumed; every other event goes on to
// QDialog. It works because the constructor installs the dialog as the list's event filter.
bool RecentlyPlayedDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _rows && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            play_selected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Does nothing without a current row, or when the row lies past the end of the history as it is
// now.
void RecentlyPlayedDialog::play_selected() {
    const int row = _rows->currentRow();
    const auto& history = _library.recently_played();
    if (row < 0 || static_cast<std::size_t>(row) >= history.size()) return;
    // A copy, so it stays valid even if playing changes the history.
    const std::string path = text_field(history[static_cast<std::size_t>(row)], "path");
    if (path.empty()) {
        // Only a hand-edited library holds such a record; say why nothing plays.
        _announcer.announce(QStringLiteral("This history entry has no file to play."));
        return;
    }
    // The callback runs before the dialog closes. A record without a path never gets here and
    // leaves the dialog open.
    _play(path);
    accept();
}

}  // namespace quorvel
