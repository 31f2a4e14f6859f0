#include "show_log.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "core/local_time.h"

namespace quorvel {

namespace {

void append(const std::filesystem::path& file, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

// A CUE sheet string holds no double quote and no line end.
std::string cue_string(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"') {
            out += '\'';
        } else if (c == '\n' || c == '\r') {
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

std::filesystem::path ShowLog::day_path(std::time_t when) const {
    return _day_folder / (format_local_time(when, "%Y-%m-%d") + ".txt");
}

std::string ShowLog::describe(const ShowEntry& entry) {
    std::string kind = entry.kind == ShowEntry::Kind::track ? "Track" : "Cart " + entry.slot;
    return kind + ": " + entry.name + " (" + entry.path + ")";
}

std::string ShowLog::cue_time(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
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
    const std::string what = describe(entry);
    append(day_path(now), format_local_time(now, "%H:%M:%S") + "  " + what + "\n");
    if (!_audio_file || !offset) return;
    append(beside(*_audio_file, ".txt"), offset_text(*offset) + "  " + what + "\n");
    ++_cue_tracks;
    char number[16];
    std::snprintf(number, sizeof number, "%02d", _cue_tracks);
    const std::string title = entry.kind == ShowEntry::Kind::track
                                  ? entry.name
                                  : "Cart " + entry.slot + ": " + entry.name;
    append(beside(*_audio_file, ".cue"), std::string("  TRACK ") + number + " AUDIO\n    TITLE \"" +
                                             cue_string(title) + "\"\n    REM FILE \"" +
                                             cue_string(entry.path) + "\"\n    INDEX 01 " +
                                             cue_time(*offset) + "\n");
}

void ShowLog::begin_recording(const std::filesystem::path& audio_file) {
    _audio_file = audio_file;
    _cue_tracks = 0;
    append(beside(audio_file, ".cue"),
           "FILE \"" + cue_string(audio_file.filename().string()) + "\" WAVE\n");
    append(beside(audio_file, ".txt"), "");
}

void ShowLog::end_recording() {
    _audio_file.reset();
}

}  // namespace quorvel
