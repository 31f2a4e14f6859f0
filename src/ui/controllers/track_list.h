#pragma once
// The track list's side of the Music workspace: which library entry each row shows, the three sort
// orders, the search filter, the current row every music command starts from, the queue status,
// and adding and removing music. It holds all of that itself; the view only shows it and reports
// what the user selects and types. UI thread only.
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/roles/transport.h"
#include "core/media_library.h"

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class TrackListView;
struct DialogSeam;

// by_artist is reached by its own command; F6 cycles the other three.
enum class SortMode { by_default, by_name, by_added, by_artist };

// Appends a track's sort key for by_artist (artist, album, title, name), lower case UTF-8.
using ArtistKey = std::function<void(const TrackEntry&, std::string& key)>;

// Lower case of a UTF-8 text; ASCII is done by hand, anything else by Qt's Unicode tables.
std::string lower_utf8(std::string_view text);
// The same, onto the end of `out`.
void append_lower_utf8(std::string& out, std::string_view text);

// The library positions in display order. Pure: the benchmarks and tests call it directly.
std::vector<std::size_t> sorted_view(const std::vector<TrackEntry>& tracks, SortMode mode,
                                     const ArtistKey& artist_key = {});

class TrackListController : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void()> play_selected;            // Enter in the search box
        std::function<void()> focus_track_list;         // the search closing
        std::function<void()> restore_add_media_focus;  // an add flow ending
    };

    TrackListController(MediaLibrary& library, Config& config, EngineTransport& transport,
                        Announcer& announcer, ActivityLog& log, TrackListView& view,
                        DialogSeam& seam, QWidget* dialog_parent, Hooks hooks);

    // Add Music, Delete, F6, Ctrl+F and Escape.
    void bind(CommandRegistry& commands);

    void rebuild();
    void cycle_sort();
    // Sorts by artist (then album, title and name), with the key the tags give.
    void sort_by_artist();

    // What a row is also found by, and sorted by artist with: its tags (lower case UTF-8), and
    // whether the rescan found its file gone. Asked once per track and kept until the track
    // changes or `refresh_search_words` names it, so a new order or a rebuild asks nothing.
    struct RowWords {
        std::string artist;
        std::string title;
        std::string album;
        std::string genre;
        bool missing = false;
    };
    using SearchWords = std::function<RowWords(const TrackEntry&)>;
    void set_search_words(SearchWords words);
    // The search words of these files changed (all of them when `paths` is null: then the rows
    // are made again a slice at a time, between other events, so a station's list never holds
    // the keys for long).
    void refresh_search_words(const std::vector<std::string>* paths);
    // Rows made again per slice of a refresh of every row.
    static constexpr std::size_t REFRESH_SLICE = 16384;
    bool refreshing() const { return _stale_row != NONE; }
    SortMode sort_mode() const { return _sort_mode; }

    void toggle_search();
    bool search_active() const { return _search_active; }
    // The search box's text; rows whose text does not contain it are hidden.
    void set_query(const QString& text);
    // Enter in the search box: plays the first row the filter shows, then closes the search.
    void search_plays_selected();

    std::optional<MediaLibrary::Index> selected_index() const;
    // The selected entry, or nothing after saying "No track selected.".
    std::optional<TrackEntry> selected_entry();
    void select_index(std::optional<MediaLibrary::Index> index);

    void refresh_queue_status();
    void add_music();
    void delete_selected();
    // Puts the last removed track back at its place in the list and the queues.
    void undo_remove();
    // Removals Ctrl+Z can take back, the latest last.
    static constexpr std::size_t UNDO_DEPTH = 20;

  signals:
    // Music was added to the library from the Add Music dialog.
    void added(const QString& path);

  private:
    // `rows_changed`: the rows are new, so no earlier filter can be built on.
    void _apply_filter(bool rows_changed = false);
    std::string _row_text(std::size_t row, std::size_t index) const;
    // Asks for every track's words when the library changed since they were asked.
    void _ensure_words();
    void _refresh_slice();
    void _set_current_row(int row);

    MediaLibrary& _library;
    Config& _config;
    EngineTransport& _transport;
    Announcer& _announcer;
    ActivityLog& _log;
    TrackListView& _view;
    DialogSeam& _seam;
    QWidget* _dialog_parent;  // not owned
    std::vector<TrackRemoval> _removed;
    Hooks _hooks;

    std::vector<std::size_t> _order;      // the library position of each row
    std::vector<std::string> _row_texts;  // lower case UTF-8, for the filter
    SearchWords _search_words;
    std::vector<RowWords> _words;  // per library position
    std::uint64_t _words_revision = ~std::uint64_t{0};
    std::unordered_map<std::string, std::size_t> _row_of_path;  // filled when first needed
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::size_t _stale_row = NONE;  // the next row a refresh of every row makes again
    std::vector<bool> _shown;       // per row: the filter lets it show
    int _current_row = -1;
    SortMode _sort_mode = SortMode::by_default;
    bool _search_active = false;
    QString _query;           // trimmed, lower case
    QString _filtered_query;  // what _shown was made for
};

// Appends the by-artist key of a track with these words: artist, album, title, name; tracks
// without an artist last.
void append_artist_key(std::string& key, const TrackListController::RowWords& words,
                       std::string_view name);

}  // namespace quorvel
