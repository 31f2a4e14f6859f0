#pragma once
// TrackTags: what a music file says of itself (artist, title, album, genre, year, length,
// ReplayGain), kept in tags.json in the data folder (see StampedCache). A file whose tags cannot
// be read is kept with none, so that it is not opened again at every start.
#include <cmath>
#include <optional>
#include <string>

#include "core/stamped_cache.h"

namespace quorvel {

struct TrackTags {
    std::string artist;
    std::string title;
    std::string album;
    std::string genre;
    int year = 0;                      // 0: not given
    std::optional<double> duration;    // seconds
    std::optional<double> track_gain;  // ReplayGain, dB
    std::optional<double> track_peak;  // linear
    std::optional<double> album_gain;
    std::optional<double> album_peak;

    bool operator==(const TrackTags&) const = default;
    bool empty() const { return *this == TrackTags{}; }
};

struct TagCodec {
    using Value = TrackTags;
    static constexpr const char* TEMP = "tags.tmp";

    static void write(Json& entry, const TrackTags& t) {
        const auto text = [&](const char* key, const std::string& value) {
            if (!value.empty()) entry[key] = value;
        };
        const auto number = [&](const char* key, const std::optional<double>& value) {
            if (value) entry[key] = *value;
        };
        text("artist", t.artist);
        text("title", t.title);
        text("album", t.album);
        text("genre", t.genre);
        if (t.year != 0) entry["year"] = t.year;
        number("seconds", t.duration);
        number("track_gain", t.track_gain);
        number("track_peak", t.track_peak);
        number("album_gain", t.album_gain);
        number("album_peak", t.album_peak);
    }

    // Nothing when a field holds the wrong kind of value: the entry is read again from its file.
    static std::optional<TrackTags> read(const Json& entry) {
        TrackTags t;
        bool sound = true;
        const auto text = [&](const char* key, std::string& out) {
            const auto it = entry.find(key);
            if (it == entry.end()) return;
            if (it->is_string()) {
                out = it->get<std::string>();
            } else {
                sound = false;
            }
        };
        const auto number = [&](const char* key, std::optional<double>& out) {
            const auto it = entry.find(key);
            if (it == entry.end()) return;
            if (it->is_number() && std::isfinite(it->get<double>())) {
                out = it->get<double>();
            } else {
                sound = false;
            }
        };
        text("artist", t.artist);
        text("title", t.title);
        text("album", t.album);
        text("genre", t.genre);
        if (const auto it = entry.find("year"); it != entry.end()) {
            if (it->is_number_integer()) {
                t.year = it->get<int>();
            } else {
                sound = false;
            }
        }
        number("seconds", t.duration);
        number("track_gain", t.track_gain);
        number("track_peak", t.track_peak);
        number("album_gain", t.album_gain);
        number("album_peak", t.album_peak);
        if (!sound) return std::nullopt;
        return t;
    }
};

using TagCache = StampedCache<TagCodec>;

}  // namespace quorvel
