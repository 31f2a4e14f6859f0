#include "ui/dialogs/side_tabs.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace quorvel {

SideTabBar::SideTabBar(QWidget* parent) : QTabBar(parent) {
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
}

QSize SideTabBar::tabSizeHint(int index) const {
    // The style measures a side tab with its name turned; the name is written across here, so
    // the measure of a top tab is the one that fits.
    QStyleOptionTab option;
    initStyleOption(&option, index);
    option.shape = QTabBar::RoundedNorth;
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    const int margin = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int height =
        text.height() + style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    return {text.width() + margin, height};
}

void SideTabBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        // The name across the tab, as a top tab draws it.
        option.shape = QTabBar::RoundedNorth;
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

SideTabWidget::SideTabWidget(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new SideTabBar(this));
    setTabPosition(QTabWidget::West);
}

}  // namespace quorvel
