#pragma once
// A QTabWidget whose tabs stand in a column at the left, their names written across as
// everywhere else, so that every tab of a long list is seen at once (a bar along the top scrolls
// and cuts names off). The tabs, their names and order, Ctrl+Tab and what a screen reader hears
// are those of the ordinary tab widget.
#include <QTabBar>
#include <QTabWidget>

namespace quorvel {

class SideTabBar : public QTabBar {
  public:
    explicit SideTabBar(QWidget* parent = nullptr);

  protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
};

class SideTabWidget : public QTabWidget {
  public:
    explicit SideTabWidget(QWidget* parent = nullptr);
};

}  // namespace quorvel
