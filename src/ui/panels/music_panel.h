#pragma once
// The Music workspace: the search box, the numbered track list and the playback-control area with
// what plays now and what is queued. A thin view: the track list and the music deck decide what it
// shows, it reports the row the user selects and what is typed in the search box, and every key
// the widgets do not need for their own navigation goes up to the main window. UI thread only.
#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/panels/deck_view.h"
#include "ui/panels/track_list_view.h"

namespace quorvel {

class RegionHost;

// The rows of the track list: every row it was given, by its position in the whole list, and
// the ones the search lets show, which are all the view holds. A search keystroke that hides
// 150,000 of 200,000 rows is one new list of positions, not 150,000 hidden rows for the view to
// keep and look up.
class TrackRows : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row's text ("3. Name"); the screen reader hears the name alone.
    QVariant data(const QModelIndex& index, int role) const override;

    void set_rows(std::vector<QString> names);
    // False when the rows shown stay as they were.
    bool set_shown(const std::vector<bool>& shown);

    int count() const { return static_cast<int>(_names.size()); }
    // -1 when the row is not there or not shown.
    int shown_position(int row) const;
    int row_at(int shown_position) const;
    bool is_shown(int row) const { return shown_position(row) >= 0; }
    QString text(int row) const;
    QString name(int row) const;

  private:
    std::vector<QString> _names;
    std::vector<int> _shown;        // rows shown, in order
    std::vector<int> _position_of;  // per row: its place among those shown, or -1
};

// The track list keeps only the arrow, Home and End keys; Page Up and Page Down are the pitch.
// Rows are counted in the whole list, shown or not.
class MusicList : public QListView {
    Q_OBJECT
  public:
    MusicList(RegionHost& host, QWidget* parent = nullptr);

    TrackRows& rows() { return _rows; }
    const TrackRows& rows() const { return _rows; }
    int count() const { return _rows.count(); }
    // The current row, or -1 when none (or none shown) is current.
    int currentRow() const;
    // Makes a shown row current; a hidden one is remembered and made current once shown.
    void setCurrentRow(int row);
    int wanted_row() const { return _wanted_row; }

  signals:
    void currentRowChanged(int row);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    RegionHost& _host;
    TrackRows _rows;
    int _wanted_row = -1;
};

// The playback-control region: no key of its own.
class PlaybackControls : public QWidget {
    Q_OBJECT
  public:
    PlaybackControls(RegionHost& host, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    RegionHost& _host;
};

class MusicPanel : public QWidget, public TrackListView, public DeckView {
    Q_OBJECT
  public:
    MusicPanel(RegionHost& host, QWidget* parent = nullptr);

    void report_to(Reports reports) override;
    void show_rows(const std::vector<QString>& names) override;
    void show_filter(const std::vector<bool>& shown) override;
    void show_current_row(int row) override;
    void set_search_visible(bool visible) override;
    void set_now_playing(const std::optional<QString>& name) override;
    void set_queue_status(int count,
                          const std::optional<QString>& next_name = std::nullopt) override;
    void set_stop_after(bool on) override;

    MusicList* track_list() const { return _list; }
    PlaybackControls* controls() const { return _controls; }
    QLineEdit* search_box() const { return _search; }
    QLabel* now_playing_label() const { return _now_playing; }
    QLabel* queue_label() const { return _queue; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Reports _reports;
    QLineEdit* _search = nullptr;
    MusicList* _list = nullptr;
    PlaybackControls* _controls = nullptr;
    QLabel* _now_playing = nullptr;
    QLabel* _queue = nullptr;
    int _queue_count = 0;
    std::optional<QString> _queue_next;
    bool _stop_after = false;
    void _show_queue();
};

}  // namespace quorvel
