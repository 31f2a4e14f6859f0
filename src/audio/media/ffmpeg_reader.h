#pragma once
// FfmpegReader: AudioFileReader over FFmpeg's libavformat and libavcodec, for AAC in a bare ADTS
// stream (.aac) or an MP4 container (.m4a), which libsndfile cannot decode.
//
// The timeline starts at the first frame of the recording: the encoder's priming is skipped (the
// count an MP4 edit list gives; one codec frame, the codec's own delay, for ADTS, which carries
// no count) and the padding after the last frame is cut where the container says the recording
// ends. Positions therefore mean the same second as in other players.
//
// Decoded frames are kept in a window behind the read position, so the short backward seeks a
// streaming reader makes for its lookback cost nothing; longer jumps seek the container and
// decode a pre-roll before the target, since the first frames after a codec restart are wrong.
//
// Thread use: one thread at a time per reader; separate readers on separate threads share
// nothing (each has its own demuxer and decoder, and the decoder runs no threads of its own).
// Never on an audio thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/media/audio_file_reader.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace quorvel {

class FfmpegReader final : public AudioFileReader {
  public:
    // Null when FFmpeg cannot open the file, it is not AAC/MP4 audio, or no frame decodes.
    static std::unique_ptr<FfmpegReader> open(const std::filesystem::path& path);
    ~FfmpegReader() override;
    FfmpegReader(const FfmpegReader&) = delete;
    FfmpegReader& operator=(const FfmpegReader&) = delete;

    int channels() const override { return _channels; }
    int sample_rate() const override { return _rate; }
    std::int64_t frames() const override { return _frames; }
    bool seek(std::int64_t frame) override;
    std::int64_t read(float* out, std::int64_t count) override;
    std::optional<std::string> error() const override { return _error; }

    // Frames kept behind the read position for backward seeks that need no decoder restart.
    static constexpr std::int64_t HISTORY_FRAMES = 16384;
    // Frames decoded and dropped before a jump's target after the decoder restarts.
    static constexpr std::int64_t PREROLL_FRAMES = 8192;
    // Jumps ahead by at most this many frames decode through instead of seeking the container.
    static constexpr std::int64_t DECODE_THROUGH_FRAMES = 65536;

  private:
    FfmpegReader() = default;

    bool _open(const std::filesystem::path& path);
    // (Re)opens the demuxer and the decoder at the start of the file.
    bool _open_decoder();
    void _close();
    // Where the recording ends, in decoder samples, from every packet's time stamp and duration:
    // for containers whose header does not say it exactly (ADTS).
    std::optional<std::int64_t> _scan_end() const;
    // Decodes the next frame into the window; false at the end of the stream or on an error.
    bool _decode_next();
    void _append(const AVFrame& frame);
    std::int64_t _decoded_frames() const;
    // Restarts the decoder a pre-roll before `frame`, so that `frame` is decoded next or soon.
    bool _restart_before(std::int64_t frame);
    // Starts again from the top of the file, as it was opened.
    bool _rewind();
    std::int64_t _to_samples(std::int64_t pts) const;
    void _fail(std::string message);

    std::filesystem::path _path;
    AVFormatContext* _format = nullptr;
    AVCodecContext* _codec = nullptr;
    AVPacket* _packet = nullptr;
    AVFrame* _frame = nullptr;
    int _stream = -1;
    bool _adts = false;

    int _channels = 0;
    int _rate = 0;
    std::int64_t _frames = 0;
    // The decoder's sample count (its output time stamps) that is frame 0 of the timeline.
    std::int64_t _origin = 0;
    bool _origin_known = false;
    // Position of the first frame the decoder gives after opening (the priming is before 0).
    std::int64_t _first_position = 0;
    // The stream's frames carry time stamps, so a container seek can tell where it landed.
    bool _pts_usable = true;

    // Decoded frames [_window_start, _window_start + frames in _window), interleaved.
    std::vector<float> _window;
    std::int64_t _window_start = 0;
    std::int64_t _pos = 0;     // the next frame read returns
    bool _locate_next = true;  // the next decoded frame takes its position from its time stamp
    bool _lost = false;        // ... but it had none
    bool _draining = false;    // the demuxer has no more packets; the decoder gives its last
    bool _ended = false;       // nothing more will decode from here
    int _bad_packets = 0;      // packets in a row the decoder refused
    std::optional<std::string> _error;
};

}  // namespace quorvel
