/*
 * Opens the file with FFmpeg and takes the artist and title from the container's tags first, then
 * fills whatever is still empty from its streams. A file that cannot be opened, or that lacks
 * either tag, gives an empty artist with `name` as the title.
 */
#include "audio/taps/track_tags.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace quorvel {

namespace {

std::string tag(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);  // letter case ignored
    return e && e->value ? std::string(e->value) : std::string();
}

}  // namespace

StreamTitle track_title(const std::filesystem::path& path, const std::string& name) {
    AVFormatContext* format = nullptr;
    std::string artist, title;
    if (avformat_open_input(&format, path.string().c_str(), nullptr, nullptr) == 0) {
        artist = tag(format->metadata, "artist");
        title = tag(format->metadata, "title");
        // Ogg keeps its comments on the stream, not the container.
        for (unsigned i = 0; i < format->nb_streams && (artist.empty() || title.empty()); ++i) {
            // Only gaps are filled, so a container tag wins over a stream's, and an earlier stream
            // wins over a later one.
            if (artist.empty()) artist = tag(format->streams[i]->metadata, "artist");
            if (title.empty()) title = tag(format->streams[i]->metadata, "title");
        }
        avformat_close_input(&format);
    }
    if (artist.empty() || title.empty()) return {"", name};
    return {artist, title};
}

}  // namespace quorvel
