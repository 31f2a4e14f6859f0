#pragma once
// The two queue dialogs: see a queue, reorder it, remove from it (Delete; Ctrl+Z puts the last
// removal back), clear it, and play a track from it on the main output (Enter). The current row
// follows the track it acted on, so a second Move Up moves the same track again.
// Next Queue leaves the queue as it is when a track plays from it; Play Queue takes the track out,
// as it has now been played. UI thread only.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/media_library.h"

class QLabel;
class QListWidget;

namespace quorvel {

class Announcer;

class QueueDialog : public QDialog {
    Q_OBJECT
  public:
    // `play_on_main` is the window's play-on-main action of the song actions menu.
    QueueDialog(QueueKind kind, MediaLibrary& library, Announcer& announcer,
                std::function<void(const TrackEntry&)> play_on_main, QWidget* parent = nullptr);

    QListWidget* rows() const { return _rows; }
    QLabel* heading() const { return _heading; }
    void move_up();
    void move_down();
    void remove();
    void play_on_main();
    void clear_queue();
    // Puts the last removal back where it was.
    void undo();

  private:
    void _rebuild(int current = -1);
    void _move(int step);
    // The path of the current row, or nothing.
    std::optional<std::string> _selected() const;
    QString _named(const char* pattern) const;

    QueueKind _kind;
    MediaLibrary& _library;
    Announcer& _announcer;
    std::function<void(const TrackEntry&)> _play_on_main;
    QLabel* _heading = nullptr;
    QListWidget* _rows = nullptr;
    std::vector<QueueRemoval> _removed;
};

// The separate next queue, which goes before the play queue.
class NextQueueDialog : public QueueDialog {
    Q_OBJECT
  public:
    NextQueueDialog(MediaLibrary& library, Announcer& announcer,
                    std::function<void(const TrackEntry&)> play_on_main, QWidget* parent = nullptr)
        : QueueDialog(QueueKind::next, library, announcer, std::move(play_on_main), parent) {}
};

// The play queue the automatic advance works through.
class PlayQueueDialog : public QueueDialog {
    Q_OBJECT
  public:
    PlayQueueDialog(MediaLibrary& library, Announcer& announcer,
                    std::function<void(const TrackEntry&)> play_on_main, QWidget* parent = nullptr)
        : QueueDialog(QueueKind::play, library, announcer, std::move(play_on_main), parent) {}
};

}  // namespace quorvel
