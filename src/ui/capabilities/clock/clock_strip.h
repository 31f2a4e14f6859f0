#pragma once
// The clock strip at the right of the status bar, for a sighted co-host: the time of day, the
// main track's time left, the time to the next post, when the queue ends, and the output's level
// as a bar. It shows the clock's figures and never takes the focus. UI thread only.
#include <QWidget>

namespace quorvel {

class StudioClock;

class ClockStrip : public QWidget {
    Q_OBJECT
  public:
    explicit ClockStrip(StudioClock& clock, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void _refresh();

    StudioClock& _clock;
    QString _text;
    double _peak_dbfs = -HUGE_VAL;
    double _lufs = -HUGE_VAL;
    int _second = -1;  // of the text shown
};

}  // namespace quorvel
