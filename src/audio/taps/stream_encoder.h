#pragma once
// StreamEncoder: turns interleaved float frames into the bytes a streaming server takes.
// Ogg Vorbis and Ogg Opus carry the now-playing title inside the stream: a new title ends the
// current logical stream and starts a chained one whose comment header names it (the way Icecast
// and players learn titles of Ogg streams). MP3 has no place for it; its titles go to the server
// beside the stream. Opus runs at 48 kHz only: other rates are resampled on the way in.
// Thread use: the streamer's thread only. Encoding allocates; it never runs in a callback.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

struct StreamTitle {
    std::string artist;
    std::string title;
    // "Artist - Title", or the title alone.
    std::string text() const { return artist.empty() ? title : artist + " - " + title; }
    bool operator==(const StreamTitle&) const = default;
};

class StreamEncoder {
  public:
    enum class Kind { vorbis, mp3, opus };

    virtual ~StreamEncoder() = default;
    // Starts a stream (headers included) that names `title`; appends its bytes to `out`.
    virtual bool begin(const StreamTitle& title, std::vector<unsigned char>& out) = 0;
    // Encodes `frames` stereo frames; appends what is ready.
    virtual void encode(const float* frames, std::size_t count,
                        std::vector<unsigned char>& out) = 0;
    // Closes the stream, appending its last bytes.
    virtual void finish(std::vector<unsigned char>& out) = 0;
    // True when a new title travels inside the stream (the caller then finishes and begins).
    virtual bool titles_in_stream() const = 0;

    // Nullptr when this kind cannot encode at `rate` and `kbps`.
    static std::unique_ptr<StreamEncoder> make(Kind kind, int rate, int kbps);
};

}  // namespace quorvel
