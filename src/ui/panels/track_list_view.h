#pragma once
// What the track list needs of its widgets: numbered rows, which of them the search shows, the
// current row, the search box, and the queue status. The view decides nothing: what the user does
// in it comes back through `Reports`. The Music panel implements it. UI thread only.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class TrackListView {
  public:
    struct Reports {
        std::function<void(int row)> current_row_changed;  // -1: no row
        std::function<void(const QString& text)> search_edited;
        std::function<void()> search_entered;  // Enter in the search box
    };
    virtual void report_to(Reports reports) = 0;

    // Replaces every row; each shows track_row_text and a screen reader hears the name alone.
    virtual void show_rows(const std::vector<QString>& names) = 0;
    // One flag per row: whether the search shows it.
    virtual void show_filter(const std::vector<bool>& shown) = 0;
    // -1: none.
    virtual void show_current_row(int row) = 0;
    // Showing gives the search box the focus with its text selected; hiding empties it.
    virtual void set_search_visible(bool visible) = 0;
    virtual void set_queue_status(int count,
                                  const std::optional<QString>& next_name = std::nullopt) = 0;

  protected:
    ~TrackListView() = default;
};

// "3. Name": what a row shows, number included, and so what the search matches.
inline QString track_row_text(std::size_t position, const QString& name) {
    return QString::number(position + 1) + QStringLiteral(". ") + name;
}

}  // namespace quorvel
