/*
 * Keeps the rows of the music list in step with the library while tracks are sorted, filtered,
 * selected, added, removed and restored. _order maps a row to a library index; _row_texts and
 * _shown run parallel to it and hold the text the filter searches and whether the row is visible.
 * rebuild makes the order and the texts afresh and filters them, so it has to follow a change to
 * the library's tracks and come before select_index, which looks in _order. Typing goes through
 * set_query to _apply_filter; changed tags come in through refresh_search_words, which redoes
 * named rows at once or the whole list in slices on the event loop.
 */
#include "track_list.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "audio/roles/transport.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/printable.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/media_files.h"
#include "ui/controllers/track_start.h"
#include "ui/panels/track_list_view.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

QString name_of(const TrackEntry& entry) {
    return QString::fromStdString(entry.name);
}

}  // namespace

// Appends text in lower case without a temporary string as long as it is ASCII. The text must not
// be a view into out, because growing out may move its buffer and text is read again when a
// non-ASCII byte turns up.
void append_lower_utf8(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.append(text);
    for (std::size_t i = start; i < out.size(); ++i) {
        char& c = out[i];
        // A byte from 0x80 up belongs to a multi-byte character, which cannot be lowered alone.
        // What was appended is cut off and the whole text goes through QString: for "ABÉ" the "ab"
        // already written is dropped and "abé" is appended.
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.resize(start);
            out += QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                       .toLower()
                       .toStdString();
            return;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

std::string lower_utf8(std::string_view text) {
    std::string out;
    append_lower_utf8(out, text);
    return out;
}

// Builds artist, album, title and name in that order, so the first field that differs decides.
// Just the name is lowered here; the tags are used as they come.
void append_artist_key(std::string& key, const TrackListController::RowWords& w,
                       std::string_view name) {
    // The last character there is sorts after every artist: tracks without one go last.
    key += w.artist.empty() ? std::string_view("\xF4\x8F\xBF\xBF") : std::string_view(w.artist);
    for (const std::string* field : {&w.album, &w.title}) {
        // The separator is lower than any printable character, so a shorter field sorts before a
        // longer one that starts with it: "ann" plus the separator comes before "anna", whatever
        // album follows.
        key += '\x1F';
        key += *field;
    }
    key += '\x1F';
    append_lower_utf8(key, name);
}

// Returns a permutation: the value at position r is the index in tracks of the track on row r.
// Names "b", "A", "c" sorted by name give {1, 0, 2}. The tracks themselves are not moved, and an
// empty list gives an empty view.
std::vector<std::size_t> sorted_view(const std::vector<TrackEntry>& tracks, SortMode mode,
                                     const ArtistKey& artist_key) {
    std::vector<std::size_t> view(tracks.size());
    std::iota(view.begin(), view.end(), std::size_t{0});
    switch (mode) {
        case SortMode::by_default:
            break;
        case SortMode::by_name: {
            // Lower-cased once per track, not once per comparison.
            std::vector<QString> keys;
            keys.reserve(tracks.size());
            for (const TrackEntry& t : tracks) keys.push_back(name_of(t).toLower());
            // The sort is stable, so tracks with the same lowered name stay in the list's order.
            std::stable_sort(view.begin(), view.end(),
                             [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
            break;
        }
        case SortMode::by_added:
            // This relies on the library's own order being the order of adding; the last track of
            // the list comes first.
            std::reverse(view.begin(), view.end());
            break;
        case SortMode::by_artist: {
            // Every key in one buffer, made once per sort. UTF-8 in byte order is in the
            // characters' order; equal keys keep the list's order.
            std::string all;
            all.reserve(tracks.size() * 64);
            std::vector<std::size_t> start;
            start.reserve(tracks.size() + 1);
            for (const TrackEntry& t : tracks) {
                start.push_back(all.size());
                if (artist_key) {
                    artist_key(t, all);
                } else {
                    // Without tag words the artist order falls back to the lowered name.
                    append_lower_utf8(all, t.name);
                }
            }
            // One extra offset closes the last key. Keys "ab" and "c" give the buffer "abc" and
            // offsets {0, 2, 3}, so key 1 is one character from offset 2. The views are taken
            // after the buffer is full, since growing it could move them.
            start.push_back(all.size());
            const auto key = [&](std::size_t i) {
                return std::string_view(all).substr(start[i], start[i + 1] - start[i]);
            };
            std::sort(view.begin(), view.end(), [&](std::size_t a, std::size_t b) {
                const int order = key(a).compare(key(b));
                // std::sort may reorder equal elements, so the index breaks the tie.
                return order != 0 ? order < 0 : a < b;
            });
            break;
        }
    }
    return view;
}

TrackListController::TrackListController(MediaLibrary& library, Config& config,
                                         EngineTransport& transport, Announcer& announcer,
                                         ActivityLog& log, TrackListView& view, DialogSeam& seam,
                                         QWidget* dialog_parent, Hooks hooks)
    : QObject(dialog_parent),
      _library(library),
      _config(config),
      _transport(transport),
      _announcer(announcer),
      _log(log),
      _view(view),
      _seam(seam),
      _dialog_parent(dialog_parent),
      _hooks(std::move(hooks)) {
    // A row the view reports is stored directly and not through _set_current_row, which would send
    // it back to the view. The callbacks hold this, so the view must not report once the
    // controller is gone.
    _view.report_to({[this](int row) { _current_row = row; },
                     [this](const QString& text) { set_query(text); },
                     [this] { search_plays_selected(); }});
}

void TrackListController::bind(CommandRegistry& c) {
    c.bind(CommandId::add_music, [this] { add_music(); });
    c.bind(CommandId::delete_selected, [this] { delete_selected(); });
    c.bind(CommandId::undo_remove, [this] { undo_remove(); });
    c.bind(CommandId::cycle_sort, [this] { cycle_sort(); });
    c.bind(CommandId::toggle_search, [this] { toggle_search(); });
    c.bind(CommandId::close_search, [this] {
        // Toggling a closed search would open it, so the close command acts just on an open one.
        if (search_active()) toggle_search();
    });
}

// Makes all rows again from the library. The current row ends on the first one, so callers that
// want to keep a selection save it before and select it after.
void TrackListController::rebuild() {
    const std::vector<TrackEntry>& tracks = _library.tracks();
    _ensure_words();
    ArtistKey artist_key;
    if (!_words.empty()) {
        artist_key = [&](const TrackEntry& t, std::string& key) {
            // The track's index comes from its address, which works because sorted_view passes
            // references into this same vector; a copied entry would give a meaningless index.
            append_artist_key(key, _words[static_cast<std::size_t>(&t - tracks.data())], t.name);
        };
    }
    _order = sorted_view(tracks, _sort_mode, artist_key);
    _row_of_path.clear();
    _stale_row = NONE;  // every row is made here
    std::vector<QString> names;
    names.reserve(_order.size());
    _row_texts.clear();
    _row_texts.reserve(_order.size());
    for (std::size_t index : _order) {
        names.push_back(name_of(tracks[index]));
        // The size before the push is the row being made, so the first text begins with "1. ".
        _row_texts.push_back(_row_text(_row_texts.size(), index));
    }
    // With no row set, selected_index returns nothing; an empty list stays that way.
    _current_row = -1;
    _view.show_rows(names);
    // A list that gets the focus with no current row reads as empty to a screen reader; the
    // first row is where a user expects to start.
    if (!_order.empty()) _set_current_row(0);
    // The old visibility belongs to other rows even if their number is the same, so each row has
    // to be tested anew.
    _apply_filter(true);
}

// Steps default, name, date added and back to default; the artist order is entered through
// sort_by_artist and left here to default. The selection is saved as a library index, because row
// numbers change with the order while the index does not.
void TrackListController::cycle_sort() {
    const auto selected = selected_index();
    switch (_sort_mode) {
        case SortMode::by_default:
            _sort_mode = SortMode::by_name;
            break;
        case SortMode::by_name:
            _sort_mode = SortMode::by_added;
            break;
        case SortMode::by_added:
        case SortMode::by_artist:
            _sort_mode = SortMode::by_default;
            break;
    }
    rebuild();
    select_index(selected);
    switch (_sort_mode) {
        case SortMode::by_default:
            _announcer.announce(QStringLiteral("Sort order: default."));
            break;
        case SortMode::by_name:
            _announcer.announce(QStringLiteral("Sort order: by name."));
            break;
        case SortMode::by_added:
            _announcer.announce(QStringLiteral("Sort order: by date added."));
            break;
        case SortMode::by_artist:
            break;
    }
}

void TrackListController::sort_by_artist() {
    const auto selected = selected_index();
    _sort_mode = SortMode::by_artist;
    rebuild();
    select_index(selected);
    _announcer.announce(QStringLiteral("Sort order: by artist."));
}

// Replaces the source of the tag words. The old words are dropped and the revision is set to the
// highest value, so that the words count as out of date; the rows follow in slices.
void TrackListController::set_search_words(SearchWords words) {
    _search_words = std::move(words);
    _words.clear();
    _words_revision = ~std::uint64_t{0};
    refresh_search_words(nullptr);
}

// Keeps one set of words per track, in library order, and makes them again when the number of
// tracks or the revision differs. With no source set the words stay empty, and rebuild then passes
// no artist key.
void TrackListController::_ensure_words() {
    const std::vector<TrackEntry>& tracks = _library.tracks();
    if (!_search_words) {
        _words.clear();
        return;
    }
    if (_words.size() == tracks.size() && _words_revision == _library.tracks_revision()) return;
    _words.clear();
    _words.reserve(tracks.size());
    for (const TrackEntry& t : tracks) _words.push_back(_search_words(t));
    _words_revision = _library.tracks_revision();
}

// A null list asks for the whole list in slices; otherwise the named rows are redone before this
// returns. Neither changes the order of the rows, even when they are sorted by artist.
void TrackListController::refresh_search_words(const std::vector<std::string>* paths) {
    if (_order.size() != _row_texts.size()) return;
    if (!paths) {
        // Asked before the mark is set. If a pass is already under way it starts again from row 0
        // on the timer already waiting, with no second one.
        const bool scheduled = refreshing();
        _stale_row = 0;
        if (!scheduled) QTimer::singleShot(0, this, [this] { _refresh_slice(); });
        return;
    }
    const std::vector<TrackEntry>& tracks = _library.tracks();
    // Built once per rebuild: a long import refreshes a few rows at a time.
    if (_row_of_path.empty()) {
        _row_of_path.reserve(_order.size());
        // When two rows share a path, emplace keeps the first.
        for (std::size_t row = 0; row < _order.size(); ++row)
            if (_order[row] < tracks.size()) _row_of_path.emplace(tracks[_order[row]].path, row);
    }
    bool shown_changed = false;
    const std::string query = _query.toStdString();
    _ensure_words();
    for (const std::string& path : *paths) {
        const auto it = _row_of_path.find(path);
        // Paths not in the list are passed over, as are rows whose index lies beyond the library
        // as it is now.
        if (it == _row_of_path.end() || _order[it->second] >= tracks.size()) continue;
        const std::size_t index = _order[it->second];
        if (_search_words && index < _words.size()) _words[index] = _search_words(tracks[index]);
        _row_texts[it->second] = _row_text(it->second, index);
        // With no query each row is visible, so a new text cannot change the filter.
        if (_query.isEmpty() || it->second >= _shown.size()) continue;
        const bool shown = _row_texts[it->second].find(query) != std::string::npos;
        shown_changed |= shown != _shown[it->second];
        _shown[it->second] = shown;
    }
    // The view is told once for the whole batch, and not at all if no row appeared or vanished.
    if (shown_changed) _view.show_filter(_shown);
}

// Redoes at most REFRESH_SLICE rows and queues itself for the rest, so the event loop runs in
// between. With a slice of 100, a list of 250 rows would take three passes, ending at 100, 200 and
// 250.
void TrackListController::_refresh_slice() {
    if (!refreshing() || _order.size() != _row_texts.size()) {
        _stale_row = NONE;
        return;
    }
    const std::vector<TrackEntry>& tracks = _library.tracks();
    if (_search_words &&
        (_words.size() != tracks.size() || _words_revision != _library.tracks_revision())) {
        // Made again here a slice at a time, for the library as it is now.
        _words.assign(tracks.size(), RowWords{});
        _words_revision = _library.tracks_revision();
    }
    const std::size_t end = std::min(_order.size(), _stale_row + REFRESH_SLICE);
    for (std::size_t row = _stale_row; row < end; ++row) {
        const std::size_t index = _order[row];
        if (index >= tracks.size()) continue;
        if (_search_words) _words[index] = _search_words(tracks[index]);
        _row_texts[row] = _row_text(row, index);
    }
    if (end < _order.size()) {
        _stale_row = end;
        // Having this as the context object means the call is dropped if the controller is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { _refresh_slice(); });
        return;
    }
    _stale_row = NONE;
    // Filtering waits for the last slice and tests all rows, because a hidden row may match with
    // its new text.
    if (!_query.isEmpty()) _apply_filter(true);
}

void TrackListController::toggle_search() {
    if (!_search_active) {
        _search_active = true;
        _view.set_search_visible(true);
        _announcer.announce(QStringLiteral("Search active. Type to filter the track list."));
        return;
    }
    _search_active = false;
    _view.set_search_visible(false);
    // Clearing the query brings the hidden rows back; it does nothing if the query was already
    // empty.
    set_query(QString());
    if (_hooks.focus_track_list) _hooks.focus_track_list();
    _announcer.announce(QStringLiteral("Search closed."));
}

void TrackListController::set_query(const QString& text) {
    // Trimmed and lowered to compare with the lowered row texts, so " Abba " and "abba" are the
    // same query and the second does not filter again.
    const QString query = text.trimmed().toLower();
    if (query == _query) return;
    _query = query;
    _apply_filter();
}

// What the filter looks in: the row as shown (its number and name), then the tags.
std::string TrackListController::_row_text(std::size_t row, std::size_t index) const {
    // Row 2 holding "Intro" by "ann" gives "3. intro", a line break and "ann". The breaks keep a
    // query without one from matching across two fields. Tags are added as they come, so they have
    // to be in lower case already for the lowered query to find them.
    std::string text = std::to_string(row + 1) + ". ";
    append_lower_utf8(text, _library.tracks()[index].name);
    if (index < _words.size()) {
        const RowWords& w = _words[index];
        for (const std::string* field : {&w.artist, &w.title, &w.album, &w.genre}) {
            if (field->empty()) continue;
            text += '\n';
            text += *field;
        }
        // Typing "missing" therefore finds the tracks marked so.
        if (w.missing) text += "\nmissing";
    }
    return text;
}

void TrackListController::_apply_filter(bool rows_changed) {
    // Hidden rows keep their place, so row positions and the order stay as they are.
    const std::size_t rows = _row_texts.size();
    // The two shortcuts below hold just while _shown is the result of _filtered_query over these
    // same rows. From "ab" to "abc" the visible rows alone are tested; from "abc" back to "ab",
    // the hidden ones alone.
    const bool same_rows = !rows_changed && _shown.size() == rows;
    if (_query.isEmpty()) {
        _shown.assign(rows, true);
    } else {
        // UTF-8 holds a text inside another exactly where the characters do, and its search
        // runs on the C library's fast byte scan.
        const std::string query = _query.toStdString();
        const auto matches = [&](std::size_t row) {
            return _row_texts[row].find(query) != std::string::npos;
        };
        if (same_rows && !_filtered_query.isEmpty() && _query.contains(_filtered_query)) {
            // Typed on: a row the shorter text hid cannot hold the longer one.
            for (std::size_t row = 0; row < rows; ++row)
                if (_shown[row]) _shown[row] = matches(row);
        } else if (same_rows && !_filtered_query.isEmpty() && _filtered_query.contains(_query)) {
            // Taken back: a row that held the longer text holds the shorter one.
            for (std::size_t row = 0; row < rows; ++row)
                if (!_shown[row]) _shown[row] = matches(row);
        } else {
            _shown.resize(rows);
            for (std::size_t row = 0; row < rows; ++row) _shown[row] = matches(row);
        }
    }
    // Stored last, since the branches above compare the new query with the old one.
    _filtered_query = _query;
    _view.show_filter(_shown);
}

// Acts on the first visible row. When nothing matches, nothing plays and the search stays open.
void TrackListController::search_plays_selected() {
    for (std::size_t row = 0; row < _shown.size(); ++row) {
        if (!_shown[row]) continue;
        _set_current_row(static_cast<int>(row));
        if (_hooks.play_selected) _hooks.play_selected();
        if (_search_active) toggle_search();
        // Closing the search refills _shown, so the loop must end here.
        return;
    }
}

void TrackListController::_set_current_row(int row) {
    _current_row = row;
    _view.show_current_row(row);
}

// Translates the current row into a library index: with an order of {2, 0, 1}, row 0 gives 2. Both
// the row and the index are checked, as the order may be older than the library.
std::optional<MediaLibrary::Index> TrackListController::selected_index() const {
    if (_current_row < 0 || static_cast<std::size_t>(_current_row) >= _order.size())
        return std::nullopt;
    const std::size_t index = _order[static_cast<std::size_t>(_current_row)];
    if (index >= _library.tracks().size()) return std::nullopt;
    return static_cast<MediaLibrary::Index>(index);
}

std::optional<TrackEntry> TrackListController::selected_entry() {
    if (auto index = selected_index()) {
        if (auto entry = _library.get(*index)) return entry;
    }
    _announcer.announce(QStringLiteral("No track selected."));
    return std::nullopt;
}

// The reverse of selected_index, by a linear search. No index, or one not in the order, leaves the
// current row alone.
void TrackListController::select_index(std::optional<MediaLibrary::Index> index) {
    if (!index) return;
    const auto row = std::find(_order.begin(), _order.end(), static_cast<std::size_t>(*index));
    if (row != _order.end()) _set_current_row(static_cast<int>(row - _order.begin()));
}

void TrackListController::refresh_queue_status() {
    const std::vector<std::string>& next = _library.next_queue();
    const std::vector<std::string>& queue = _library.queue();
    const std::size_t count = next.size() + queue.size();
    if (count == 0) {
        _view.set_queue_status(0);
        return;
    }
    // The next queue goes before the ordinary one: with one track in it and three in the other,
    // the status says 4 and names the one in the next queue. A path the library does not know is
    // counted but gets no name.
    const std::string& first = next.empty() ? queue.front() : next.front();
    std::optional<QString> name;
    if (auto entry = _library.find_entry(first)) name = name_of(*entry);
    _view.set_queue_status(static_cast<int>(count), name);
}

void TrackListController::add_music() {
    const QStringList files =
        _seam.open_files(_dialog_parent, QStringLiteral("Add Background Music / Music"),
                         media_start_folder(_config), AUDIO_FILE_FILTER);
    if (files.isEmpty()) {
        if (_hooks.restore_add_media_focus) _hooks.restore_add_media_focus();
        return;
    }
    remember_media_folder(_config, files.front());
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& file : files) paths.push_back(file.toStdString());
    // One save for the whole choice, however many files it holds.
    const std::vector<TrackEntry> entries = _library.add_all(paths);
    // The signal goes out before rebuild, so a directly connected slot sees the new tracks in the
    // library but the old rows here.
    for (const std::string& path : paths) {
        _log.write("Added music: " + printable(path));
        emit added(QString::fromStdString(path));
    }
    rebuild();
    select_index(_library.find(entries.back().path));
    if (_hooks.restore_add_media_focus) _hooks.restore_add_media_focus();
    const QString last = name_of(entries.back());
    if (files.size() == 1) {
        _announcer.announce(fill("Music added: {0}. {0}, selected.", {last}));
    } else {
        _announcer.announce(fill("{0} tracks added to the music list. {1}, selected.",
                                 {QString::number(files.size()), last}));
    }
}

void TrackListController::delete_selected() {
    const auto index = selected_index();
    const auto entry = selected_entry();
    if (!entry || !index) {
        _announcer.announce(QStringLiteral("No track is selected in the music list."));
        return;
    }
    // Whether the track plays or is queued is found out before it is taken from the library, for
    // the message below.
    const EngineStatus status = _transport.status();
    const bool playing = is_main_track(status.main, entry->path);
    const auto& queue = _library.queue();
    const bool queued = std::any_of(queue.begin(), queue.end(), [&](const std::string& path) {
        return same_file(path, entry->path);
    });
    const int row = _current_row;
    if (auto removal = _library.take(*index)) {
        _removed.push_back(std::move(*removal));
        // Newest removals are at the back, where undo takes them; beyond UNDO_DEPTH the oldest is
        // forgotten.
        if (_removed.size() > UNDO_DEPTH) _removed.erase(_removed.begin());
    }
    rebuild();
    // rebuild went to the first row, so the old position is set again. Deleting row 1 of five
    // selects the track that followed it; deleting row 4, the last, selects row 3.
    if (!_order.empty()) _set_current_row(std::min(row, static_cast<int>(_order.size()) - 1));
    refresh_queue_status();
    const QString name = name_of(*entry);
    QString message;
    // A track that is both playing and queued gets the message about playback.
    if (playing) {
        message =
            fill("{0} removed from the list. Playback continues. Press S to stop it when finished.",
                 {name});
    } else if (queued) {
        message =
            fill("{0} removed from the list and from the queue. The audio file was not deleted.",
                 {name});
    } else {
        message = fill("{0} removed from the list. The audio file was not deleted.", {name});
    }
    _log.write("Removed from list: " + printable(entry->name));
    _announcer.announce(message);
}

void TrackListController::undo_remove() {
    if (_removed.empty()) {
        _announcer.announce(QStringLiteral("Nothing to undo."));
        return;
    }
    TrackRemoval removal = std::move(_removed.back());
    // Popped before the attempt, so a removal that cannot be put back is used up and the next undo
    // reaches the one before it.
    _removed.pop_back();
    const QString name = name_of(removal.entry);
    const auto index = _library.put_back(removal);
    if (!index) {
        _announcer.announce(fill("{0} is already in the list again.", {name}));
        return;
    }
    rebuild();
    select_index(index);
    refresh_queue_status();
    _log.write("Restored to list: " + printable(removal.entry.name));
    _announcer.announce(fill("{0} restored to the list.", {name}));
}

}  // namespace quorvel
