#pragma once
// Next Queue: view and reorder the next queue, remove from it, clear it, play a track from it
// on the main output. UI thread only.
#include <QDialog>
#include <functional>

#include "core/media_library.h"

class QLabel;
class QListWidget;

namespace quorvel {

class Announcer;

class NextQueueDialog : public QDialog {
    Q_OBJECT
  public:
    // `play_on_main` is the window's play-on-main action of the song actions menu.
    NextQueueDialog(MediaLibrary& library, Announcer& announcer,
                    std::function<void(const TrackEntry&)> play_on_main, QWidget* parent = nullptr);

    QListWidget* rows() const { return _rows; }
    QLabel* heading() const { return _heading; }
    void move_up();
    void move_down();
    void remove();
    void play_on_main();
    void clear_queue();

  private:
    void _rebuild();
    // The path of the current row, or nothing.
    std::optional<std::string> _selected() const;

    MediaLibrary& _library;
    Announcer& _announcer;
    std::function<void(const TrackEntry&)> _play_on_main;
    QLabel* _heading = nullptr;
    QListWidget* _rows = nullptr;
};

}  // namespace quorvel
