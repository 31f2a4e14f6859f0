#include "music_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "ui/panels/region_host.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

const QString CONTROLS_NAME =
    QStringLiteral("Music playback controls. Page Up and Page Down adjust pitch.");

bool tab_to_host(RegionHost& host, QKeyEvent* event) {
    if (!is_region_tab(*event)) return false;
    host.navigate_tab(event->key() == Qt::Key_Backtab);
    event->accept();
    return true;
}

void set_label(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

}  // namespace

MusicList::MusicList(RegionHost& host, QWidget* parent) : QListWidget(parent), _host(host) {
    setObjectName(QStringLiteral("track_list"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row is one line of text, so one row's size stands for all: otherwise each layout
    // (a rebuild, a search keystroke) measures the text of every row, 10,000 of them in a large
    // library.
    setUniformItemSizes(true);
}

void MusicList::keyPressEvent(QKeyEvent* event) {
    if (tab_to_host(_host, event)) return;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            QListWidget::keyPressEvent(event);
            return;
        default:
            event->ignore();  // on to the main window
    }
}

void MusicList::focusInEvent(QFocusEvent* event) {
    _host.on_region_focus(Region::music_list);
    QListWidget::focusInEvent(event);
}

PlaybackControls::PlaybackControls(RegionHost& host, QWidget* parent)
    : QWidget(parent), _host(host) {
    setObjectName(QStringLiteral("playback_controls"));
    setAccessibleName(CONTROLS_NAME);
    setFocusPolicy(Qt::StrongFocus);
}

void PlaybackControls::keyPressEvent(QKeyEvent* event) {
    if (tab_to_host(_host, event)) return;
    event->ignore();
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

    set_now_playing(std::nullopt);
    set_queue_status(0);
}

void MusicPanel::add_track_item(const QString& name, int position) {
    auto* item = new QListWidgetItem(fill("{0}. {1}", {QString::number(position + 1), name}));
    item->setData(Qt::AccessibleTextRole, name);
    _list->addItem(item);
}

void MusicPanel::rebuild(const std::vector<QString>& names) {
    _list->clear();
    int position = 0;
    for (const QString& name : names) add_track_item(name, position++);
}

void MusicPanel::set_now_playing(const std::optional<QString>& name) {
    if (name && !name->isEmpty()) {
        set_label(_now_playing, fill("Now playing: {0}", {*name}));
    } else {
        set_label(_now_playing, QStringLiteral("Now playing: None"));
    }
}

void MusicPanel::set_queue_status(int count, const std::optional<QString>& next_name) {
    const QString next = next_name.value_or(QStringLiteral("?"));
    if (count <= 0) {
        set_label(_queue, QStringLiteral("Queue: empty"));
    } else if (count == 1) {
        set_label(_queue, fill("Queue: 1 track \u2014 next: {0}", {next}));
    } else {
        set_label(_queue,
                  fill("Queue: {0} tracks \u2014 next: {1}", {QString::number(count), next}));
    }
}

void MusicPanel::set_search_visible(bool visible) {
    _search->setVisible(visible);
    if (visible) {
        _search->setFocus(Qt::OtherFocusReason);
        _search->selectAll();
    }
}

}  // namespace quorvel
