/*
 * Opens an audio file once through TagLib and copies its basic tags, length and ReplayGain values
 * into a TrackTags. Text is converted to UTF-8 on the way, and gain texts are parsed into optional
 * numbers. No state is kept between calls.
 */
#include "audio/media/tag_reader.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quorvel {

namespace {

std::string utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}

// "-6.52 dB", "+1.2dB", "0.98765": the number at the start, when there is one.
std::optional<double> leading_number(const TagLib::PropertyMap& map, const char* key) {
    const auto it = map.find(key);
    // A key can be present with an empty list, on which front() would be invalid.
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    const std::string text = utf8(it->second.front());
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // strtod also accepts "inf" and "nan", so a parsed value must still be finite.
    if (end == begin || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TrackTags> read_tags(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload reports failure as false instead of throwing; a folder gives nothing
    // too.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    TrackTags tags;
    try {
        const TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Fast);
        if (file.isNull()) return tags;
        if (const TagLib::Tag* tag = file.tag()) {
            tags.artist = utf8(tag->artist());
            tags.title = utf8(tag->title());
            tags.album = utf8(tag->album());
            tags.genre = utf8(tag->genre());
            tags.year = static_cast<int>(tag->year());
        }
        if (const TagLib::AudioProperties* audio = file.audioProperties()) {
            const int ms = audio->lengthInMilliseconds();
            // 215500 ms becomes 215.5; a zero length leaves the field at its default.
            if (ms > 0) tags.duration = ms / 1000.0;
        }
        const TagLib::PropertyMap map = file.file()->properties();
        tags.track_gain = leading_number(map, "REPLAYGAIN_TRACK_GAIN");
        tags.track_peak = leading_number(map, "REPLAYGAIN_TRACK_PEAK");
        tags.album_gain = leading_number(map, "REPLAYGAIN_ALBUM_GAIN");
        tags.album_peak = leading_number(map, "REPLAYGAIN_ALBUM_PEAK");
    } catch (const std::exception&) {
        // A fresh object drops the fields filled before the throw.
        return TrackTags{};
    }
    return tags;
}

}  // namespace quorvel
