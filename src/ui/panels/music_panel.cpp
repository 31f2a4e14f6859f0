/*
 * Shows the track list, the search box and the playback status, and passes what the user does to
 * callbacks. Two numberings run through it: a row is a track's index in the full list, a position
 * its place among the rows the filter shows, and TrackRows converts both ways. Callers of the
 * panel deal in rows, Qt's model indexes in positions. Keys that the list and the controls do not
 * use are ignored and so climb to the main window.
 */
#include "music_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/panels/region_host.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

const QString CONTROLS_NAME =
    QStringLiteral("Music playback controls. Page Up and Page Down adjust pitch.");

// An accessible name set once does not follow later text changes, so both are set together and a
// screen reader gets what is on screen.
void set_label(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

}  // namespace

// The list is flat: a valid parent is itself a row and has no children. Only rows that pass the
// filter count.
int TrackRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

// Qt asks by position, which is turned into a row first. The accessible text is the bare name,
// while the display text is built from the row number as well.
QVariant TrackRows::data(const QModelIndex& index, int role) const {
    const int row = index.isValid() ? row_at(index.row()) : -1;
    if (row < 0) return {};
    switch (role) {
        case Qt::DisplayRole:
            return text(row);
        case Qt::AccessibleTextRole:
            return name(row);
        default:
            return {};
    }
}

// Replaces the names and lifts any filter, since both maps start as the identity (0, 1, 2 for
// three names). A filter that should stay must be set again afterwards.
void TrackRows::set_rows(std::vector<QString> names) {
    beginResetModel();
    _names = std::move(names);
    _shown.resize(_names.size());
    _position_of.resize(_names.size());
    for (std::size_t i = 0; i < _names.size(); ++i) {
        _shown[i] = static_cast<int>(i);
        _position_of[i] = static_cast<int>(i);
    }
    endResetModel();
}

// With four names and shown = {false, true, false, true}, _shown becomes {1, 3} and _position_of
// {-1, 0, -1, 1}. Rows beyond the end of a shorter vector are shown, so an empty vector shows
// everything.
bool TrackRows::set_shown(const std::vector<bool>& shown) {
    std::vector<int> rows;
    rows.reserve(_shown.size());
    for (std::size_t i = 0; i < _names.size(); ++i) {
        if (i >= shown.size() || shown[i]) rows.push_back(static_cast<int>(i));
    }
    // The same rows cause no reset, so the view keeps its current item and nothing is signalled.
    if (rows == _shown) return false;
    beginResetModel();
    _shown = std::move(rows);
    std::fill(_position_of.begin(), _position_of.end(), -1);
    for (std::size_t p = 0; p < _shown.size(); ++p)
        _position_of[static_cast<std::size_t>(_shown[p])] = static_cast<int>(p);
    endResetModel();
    return true;
}

// Gives -1 both for a row the filter hides and for one out of range.
int TrackRows::shown_position(int row) const {
    if (row < 0 || row >= count()) return -1;
    return _position_of[static_cast<std::size_t>(row)];
}

int TrackRows::row_at(int shown_position) const {
    if (shown_position < 0 || shown_position >= static_cast<int>(_shown.size())) return -1;
    return _shown[static_cast<std::size_t>(shown_position)];
}

QString TrackRows::text(int row) const {
    return track_row_text(static_cast<std::size_t>(row), name(row));
}

QString TrackRows::name(int row) const {
    if (row < 0 || row >= count()) return {};
    return _names[static_cast<std::size_t>(row)];
}

MusicList::MusicList(RegionHost& host, QWidget* parent)
    : QListView(parent), _host(host), _rows(this) {
    setObjectName(QStringLiteral("track_list"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row is one line of text, so one row's size stands for all: otherwise each layout
    // (a rebuild, a search keystroke) measures the text of every row, 200,000 of them in a
    // station's library.
    setUniformItemSizes(true);
    // setModel creates the selection model, so the connection below has to come after it. It also
    // connects the view's own reset to modelReset; that runs before the handler below, which then
    // finds a view already reset.
    setModel(&_rows);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                const int row = current.isValid() ? _rows.row_at(current.row()) : -1;
                // Only a real row is remembered. A model reset clears the current index without a
                // signal, so the remembered row survives a filter that hides it.
                if (row >= 0) _wanted_row = row;
                emit currentRowChanged(row);
            });
    // A new set of rows shown: the row that was current is current again when it is among them.
    connect(&_rows, &QAbstractItemModel::modelReset, this, [this] {
        // If row 7 was current and a filter hides it, the position is -1 and nothing is current.
        // When the filter is lifted and no other row was chosen, row 7 is current again. The
        // number is kept, not the track, so after new names it means whatever track now has that
        // number.
        const int position = _rows.shown_position(_wanted_row);
        if (position >= 0) setCurrentIndex(_rows.index(position));
    });
}

int MusicList::currentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? _rows.row_at(current.row()) : -1;
}

// A row that is hidden now is only remembered and becomes current when a later reset shows it;
// until then the present item stays current. A negative row clears the current item and the
// memory.
void MusicList::setCurrentRow(int row) {
    const int position = _rows.shown_position(row);
    if (position < 0) {
        _wanted_row = row;
        if (row < 0) setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(_rows.index(position));
}

void MusicList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            QListView::keyPressEvent(event);
            return;
        default:
            // A list view would use letters to search by typing and Page Up and Page Down to
            // scroll; ignored here, these keys reach the window's key routing.
            event->ignore();  // on to the main window
    }
}

void MusicList::focusInEvent(QFocusEvent* event) {
    // Reports the region before the list handles the focus. When focus_workspace caused the
    // change, the window ignores the report.
    _host.on_region_focus(Region::music_list);
    QListView::focusInEvent(event);
}

PlaybackControls::PlaybackControls(RegionHost& host, QWidget* parent)
    : QWidget(parent), _host(host) {
    setObjectName(QStringLiteral("playback_controls"));
    setAccessibleName(CONTROLS_NAME);
    // A plain widget takes no focus by Tab or click unless its policy allows it.
    setFocusPolicy(Qt::StrongFocus);
}

void PlaybackControls::keyPressEvent(QKeyEvent* event) {
    event->ignore();  // on to the main window
}

void PlaybackControls::focusInEvent(QFocusEvent* event) {
    _host.on_region_focus(Region::music_controls);
    QWidget::focusInEvent(event);
}

MusicPanel::MusicPanel(RegionHost& host, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("music_panel"));
    setAccessibleName(QStringLiteral("Music and Background Music window"));
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("MUSIC AND BACKGROUND MUSIC"), this);
    title->setObjectName(QStringLiteral("panelTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("search_box"));
    _search->setPlaceholderText(QStringLiteral("Search tracks..."));
    _search->setAccessibleName(QStringLiteral("Search tracks"));
    _search->hide();
    layout->addWidget(_search);

    _list = new MusicList(host, this);
    _list->setAccessibleName(QStringLiteral("Music and Background Music window. Track list."));
    layout->addWidget(_list, 1);

    _controls = new PlaybackControls(host, this);
    auto* controls_layout = new QVBoxLayout(_controls);
    controls_layout->setContentsMargins(4, 4, 4, 4);
    auto* heading = new QLabel(QStringLiteral("Music playback controls"), _controls);
    heading->setAccessibleName(CONTROLS_NAME);
    controls_layout->addWidget(heading);
    auto* status_row = new QHBoxLayout();
    _now_playing = new QLabel(_controls);
    _now_playing->setObjectName(QStringLiteral("now_playing"));
    _queue = new QLabel(_controls);
    _queue->setObjectName(QStringLiteral("queue_status"));
    status_row->addWidget(_now_playing, 1);
    status_row->addWidget(_queue, 1);
    controls_layout->addLayout(status_row);
    layout->addWidget(_controls);

    // Both setters write to labels, so they come after the labels are made; they give the status
    // row its text before anything plays.
    set_now_playing(std::nullopt);
    set_queue_status(0);

    connect(_list, &MusicList::currentRowChanged, this, [this](int row) {
        // The callbacks are empty until report_to is called, and signals before that are dropped.
        if (_reports.current_row_changed) _reports.current_row_changed(row);
    });
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (_reports.search_edited) _reports.search_edited(text);
    });
    _search->installEventFilter(this);
}

void MusicPanel::report_to(Reports reports) {
    _reports = std::move(reports);
}

bool MusicPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key, Enter the one on the number pad.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key stops here: a line edit passes Enter on, and the window would play the
            // selected track a second time.
            event->accept();
            if (_reports.search_entered) _reports.search_entered();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MusicPanel::show_rows(const std::vector<QString>& names) {
    _list->rows().set_rows(names);
}

// The vector is indexed by row in the full list, not by what is shown at present.
void MusicPanel::show_filter(const std::vector<bool>& shown) {
    _list->rows().set_shown(shown);
}

void MusicPanel::show_current_row(int row) {
    _list->setCurrentRow(row);
}

void MusicPanel::set_now_playing(const std::optional<QString>& name) {
    // An empty name is treated like no name.
    if (name && !name->isEmpty()) {
        set_label(_now_playing, fill("Now playing: {0}", {*name}));
    } else {
        set_label(_now_playing, QStringLiteral("Now playing: None"));
    }
}

void MusicPanel::set_queue_status(int count, const std::optional<QString>& next_name) {
    _queue_count = count;
    _queue_next = next_name;
    _show_queue();
}

void MusicPanel::set_stop_after(bool on) {
    _stop_after = on;
    _show_queue();
}

// Put together from all stored parts, so the queue and the stop mark can change in either order. A
// count of 3, next "Intro" and the mark set give "Queue: 3 tracks — next: Intro — stops after this
// track"; a missing name shows as "?".
void MusicPanel::_show_queue() {
    const QString next = _queue_next.value_or(QStringLiteral("?"));
    QString text;
    if (_queue_count <= 0) {
        text = QStringLiteral("Queue: empty");
    } else if (_queue_count == 1) {
        text = fill("Queue: 1 track \u2014 next: {0}", {next});
    } else {
        text = fill("Queue: {0} tracks \u2014 next: {1}", {QString::number(_queue_count), next});
    }
    if (_stop_after) text += QStringLiteral(" \u2014 stops after this track");
    set_label(_queue, text);
}

void MusicPanel::set_search_visible(bool visible) {
    _search->setVisible(visible);
    if (visible) {
        _search->setFocus(Qt::OtherFocusReason);
        // With the old text selected, the first letter typed replaces it.
        _search->selectAll();
    } else {
        // Clearing a box that held text emits textChanged, so search_edited receives an empty
        // string and its receiver can lift the filter.
        _search->clear();
    }
}

}  // namespace quorvel
