#include "show_log.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/local_time.h"
#include "core/printable.h"

namespace quorvel {

namespace {

// A CUE sheet string holds no double quote and no control character.
std::string cue_string(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Bytes from 0x80 up pass unchanged, so UTF-8 names survive. The unsigned cast keeps them
        // from comparing as negative and turning into spaces.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            out += '\'';
        } else if (byte < 0x20 || byte == 0x7f) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::filesystem::path beside(const std::filesystem::path& audio, const char* extension) {
    auto p = audio;
    p.replace_extension(extension);
    return p;
}

}  // namespace

ShowLog::ShowLog(std::filesystem::path day_folder) : _day_folder(std::move(day_folder)) {}

ShowLog::~ShowLog() {
    _write_repeats();
}

std::filesystem::path ShowLog::day_path(std::time_t when) const {
    return _day_folder / (format_local_time(when, "%Y-%m-%d") + ".txt");
}

std::string ShowLog::describe(const ShowEntry& entry) {
    std::string kind = entry.kind == ShowEntry::Kind::track ? "Track" : "Cart " + entry.slot;
    return printable(kind + ": " + entry.name + " (" + entry.path + ")");
}

void ShowLog::_append(const std::filesystem::path& file, std::string_view text) {
    // The error is not looked at here: if the folder can't be made, opening the file fails and the
    // stream reports it.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
    // Buffered text may fail only when it reaches the file, so flush before testing the stream.
    out.flush();
    const bool failed = !out;
    // Only the change from working to failing raises the flag, so a disk that stays full is
    // reported once, not per line.
    if (failed && !_failing) _write_failed = true;
    _failing = failed;
}

bool ShowLog::take_write_failure() {
    return std::exchange(_write_failed, false);
}

std::string ShowLog::cue_time(double seconds) {
    // The negated test also turns NaN into 0.
    if (!(seconds > 0.0)) seconds = 0.0;
    // Rounds to the nearest frame: 61.5 s is 4612.5, so 4613 frames, giving 01:01:38.
    const auto frames = static_cast<long long>(std::llround(seconds * 75.0));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", frames / (75 * 60), (frames / 75) % 60,
                  frames % 75);
    return text;
}

std::string ShowLog::offset_text(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
    const auto whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60,
                  whole % 60);
    return text;
}

void ShowLog::note(const ShowEntry& entry, std::time_t now, std::optional<double> offset) {
    const bool cart = entry.kind == ShowEntry::Kind::cart;
    // The window runs from the latest firing, so firings at 0, 2 and 4 s form one burst.
    if (cart && _burst && _burst->entry.slot == entry.slot && _burst->entry.path == entry.path &&
        std::difftime(now, _burst->last) <= BURST_SECONDS) {
        ++_burst->repeats;
        _burst->last = now;
        _burst->last_offset = offset;
        return;
    }
    // Must come before `_burst` is replaced, or the old count is lost.
    _write_repeats();
    _burst.reset();
    if (cart) _burst = Burst{entry, now, offset, 0};

    const std::string what = describe(entry);
    const std::filesystem::path day = day_path(now);
    std::error_code ec;
    // For a missing file `file_size` returns the largest value and sets `ec`, hence the second
    // test.
    if (std::filesystem::file_size(day, ec) >= MAX_DAY_BYTES && !ec) {
        auto older = day;
        older.replace_extension(".1.txt");
        std::filesystem::remove(older, ec);
        std::filesystem::rename(day, older, ec);
    }
    _append(day, format_local_time(now, "%H:%M:%S") + "  " + what + "\n");
    if (!_audio_file || !offset) return;
    _append(beside(*_audio_file, ".txt"), offset_text(*offset) + "  " + what + "\n");
    // Both kinds share one counter: with 90 entries a cart is refused while a track still becomes
    // number 91.
    const int room = cart ? CUE_CARTS_UNTIL : CUE_TRACKS;
    if (_cue_tracks >= room) {
        if (!_cue_full_said) {
            _cue_full_said = true;
            _append(beside(*_audio_file, ".txt"),
                    offset_text(*offset) + "  The CUE sheet is full: what follows is only here.\n");
        }
        return;
    }
    ++_cue_tracks;
    char number[16];
    std::snprintf(number, sizeof number, "%02d", _cue_tracks);
    const std::string title = cart ? "Cart " + entry.slot + ": " + entry.name : entry.name;
    _append(beside(*_audio_file, ".cue"), std::string("  TRACK ") + number +
                                              " AUDIO\n    TITLE \"" + cue_string(title) +
                                              "\"\n    REM FILE \"" + cue_string(entry.path) +
                                              "\"\n    INDEX 01 " + cue_time(*offset) + "\n");
}

void ShowLog::remark(std::string_view text, std::time_t now, std::optional<double> offset) {
    _write_repeats();
    const std::string line = printable(text) + "\n";
    _append(day_path(now), format_local_time(now, "%H:%M:%S") + "  " + line);
    if (_audio_file && offset)
        _append(beside(*_audio_file, ".txt"), offset_text(*offset) + "  " + line);
}

void ShowLog::_write_repeats() {
    if (!_burst || _burst->repeats == 0) return;
    const std::string line = describe(_burst->entry) + " (" + std::to_string(_burst->repeats) +
                             (_burst->repeats == 1 ? " more time)" : " more times)") + "\n";
    // Uses the last firing's time, so a burst across midnight puts its count in the new day's log.
    _append(day_path(_burst->last), format_local_time(_burst->last, "%H:%M:%S") + "  " + line);
    if (_audio_file && _burst->last_offset)
        _append(beside(*_audio_file, ".txt"), offset_text(*_burst->last_offset) + "  " + line);
    // Keeps a second call from writing the same repeats again.
    _burst->repeats = 0;
}

void ShowLog::flush(std::time_t now) {
    if (!_burst || std::difftime(now, _burst->last) <= BURST_SECONDS) return;
    _write_repeats();
    _burst.reset();
}

void ShowLog::begin_recording(const std::filesystem::path& audio_file) {
    // Settled while `_audio_file` still has its old value, so earlier repeats stay out of the new
    // recording's log.
    _write_repeats();
    _burst.reset();
    _audio_file = audio_file;
    _cue_tracks = 0;
    _cue_full_said = false;
    _append(beside(audio_file, ".cue"),
            "FILE \"" + cue_string(audio_file.filename().string()) + "\" WAVE\n");
    // Appending nothing still creates the file.
    _append(beside(audio_file, ".txt"), "");
}

void ShowLog::end_recording() {
    _write_repeats();
    _burst.reset();
    _audio_file.reset();
}

}  // namespace quorvel
