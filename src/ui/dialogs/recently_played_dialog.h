#pragma once
// Recently Played: the history, most recent first, with a play action. UI thread only.
#include <QDialog>
#include <functional>
#include <string>

class QListWidget;

namespace quorvel {

class Announcer;
class MediaLibrary;

class RecentlyPlayedDialog : public QDialog {
    Q_OBJECT
  public:
    using Play = std::function<void(const std::string& path)>;

    RecentlyPlayedDialog(MediaLibrary& library, Play play, Announcer& announcer,
                         QWidget* parent = nullptr);

    QListWidget* rows() const { return _rows; }
    // Plays the current row, if any, and closes.
    void play_selected();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MediaLibrary& _library;
    Play _play;
    Announcer& _announcer;
    QListWidget* _rows = nullptr;
};

}  // namespace quorvel
