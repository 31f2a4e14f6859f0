#pragma once
// Find a Track by Length: the presenter types a length ("3:20") or "fill" (the gap from the end
// of the queue to the next post), and the library's tracks closest to it are listed with their
// lengths, closest first; Enter on one queues it. UI thread only.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;

namespace quorvel {

class Announcer;
class MediaLibrary;

class TrackFinderDialog : public QDialog {
    Q_OBJECT
  public:
    // A track's length from memory (nothing while not read yet), and the gap "fill" fills.
    using LengthOf = std::function<std::optional<double>(const std::string& path)>;
    using Gap = std::function<std::optional<double>()>;
    static constexpr std::size_t TRACKS = 10;

    TrackFinderDialog(MediaLibrary& library, Announcer& announcer, LengthOf length_of, Gap gap,
                      QWidget* parent = nullptr);

    QLineEdit* length_box() const { return _length; }
    QListWidget* rows() const { return _rows; }
    QLabel* summary() const { return _summary; }
    // Lists the tracks for what the box holds now.
    void find();
    // Queues the track of the current row and closes.
    void queue_current();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MediaLibrary& _library;
    Announcer& _announcer;
    LengthOf _length_of;
    Gap _gap;
    QLineEdit* _length;
    QListWidget* _rows;
    QLabel* _summary;
    std::vector<std::string> _paths;  // of the rows, in order
};

}  // namespace quorvel
