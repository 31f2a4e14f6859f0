#pragma once
// The Music workspace: the search box, the numbered track list and the playback-control area with
// what plays now and what is queued. A thin view: the track list and the music deck decide what it
// shows, it reports the row the user selects and what is typed in the search box, and every key
// the widgets do not need for their own navigation goes up to the main window. UI thread only.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/panels/deck_view.h"
#include "ui/panels/track_list_view.h"

namespace quorvel {

class RegionHost;

// The track list keeps only the arrow, Home and End keys; Page Up and Page Down are the pitch.
class MusicList : public QListWidget {
    Q_OBJECT
  public:
    MusicList(RegionHost& host, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    RegionHost& _host;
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
    std::vector<bool> _hidden;  // per row, as last told to the list
    PlaybackControls* _controls = nullptr;
    QLabel* _now_playing = nullptr;
    QLabel* _queue = nullptr;
    int _queue_count = 0;
    std::optional<QString> _queue_next;
    bool _stop_after = false;
    void _show_queue();
};

}  // namespace quorvel
