#pragma once
// The Sound Effects workspace: the cart wall of 36 slot cells in the four keyboard rows. A thin
// view: it shows what the soundboard tells it and passes every key it does not need up to the
// main window. UI thread only.
#include <QLabel>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "ui/panels/slot_view.h"

namespace quorvel {

class RegionHost;

// One slot of the cart wall.
class SlotCell : public QLabel {
    Q_OBJECT
  public:
    SlotCell(std::string label, QWidget* parent = nullptr);

    const std::string& slot_label() const { return _label; }
    // The sound's name, or the empty state when there is none.
    void update_slot(const std::optional<QString>& name);

  private:
    std::string _label;
};

class SfxPanel : public QWidget, public SlotView {
    Q_OBJECT
  public:
    SfxPanel(RegionHost& host, QWidget* parent = nullptr);

    void update_slot(std::string_view label, const std::optional<QString>& name) override;
    void refresh_all(const Json& slot_map) override;
    void show_bank(const QString& text) override;
    SlotCell* cell(std::string_view label) const;
    QLabel* bank_label() const { return _bank; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    RegionHost& _host;
    std::map<std::string, SlotCell*, std::less<>> _cells;
    QLabel* _bank = nullptr;
};

}  // namespace quorvel
