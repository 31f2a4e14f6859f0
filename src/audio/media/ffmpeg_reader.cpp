/*
 * Turns the audio stream of an ADTS or MP4 file into interleaved floats on a timeline whose frame
 * 0 is the start of the recording. Opening decodes one frame to learn the real format and fix the
 * origin, then works out the length. From then on read copies out of _window and calls
 * _decode_next when the position lies past its end; that pulls packets from the demuxer through
 * the decoder, and _append places the result. After a restart _locate_next makes the first frame
 * take its position anew, and later frames simply follow on. An error, once set, stays, and seek
 * and read then refuse.
 */
#include "audio/media/ffmpeg_reader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

namespace quorvel {

namespace {

constexpr const char* DAMAGED = "The audio data in this file is damaged.";
// For a file that opened once but cannot be opened again when _rewind needs it.
constexpr const char* UNREADABLE = "The file can no longer be read.";
// Packets in a row the decoder may refuse before the file counts as damaged; a single bad
// packet is skipped as other players skip it.
constexpr int MAX_BAD_PACKETS = 32;

// The demuxers this reader is for: bare ADTS and the MP4 family. Anything else FFmpeg might
// guess from a stray byte pattern stays libsndfile's to refuse.
bool wanted_format(const char* name) {
    // FFmpeg names the MP4 demuxer with a comma-separated list of its formats, so only the first
    // seven characters are compared; the ADTS name must match whole.
    return std::strcmp(name, "aac") == 0 || std::strncmp(name, "mov,mp4", 7) == 0;
}

// FFmpeg takes file names as UTF-8 on Windows too, where the path's native text is UTF-16. Copying
// by iterators works whether u8string gives char or char8_t.
std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// FFmpeg writes its own diagnostics to stderr; a damaged file reaches the user as a sentence.
void quiet_ffmpeg_log() {
    // The log level is one setting for the whole process, so it is set once, however many readers
    // open on however many threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Scales one sample to the range -1 to just under 1: an S16 of -32768 becomes -1.0, 16384 becomes
// 0.5, and a U8 of 128, its midpoint, becomes 0. The value is copied out with memcpy, so `p` needs
// no alignment. The wide integers are scaled in double and rounded to float once at the end. An
// unlisted format gives silence.
float sample_at(AVSampleFormat packed, const std::uint8_t* p) {
    switch (packed) {
        case AV_SAMPLE_FMT_U8:
            return (static_cast<float>(*p) - 128.0f) * (1.0f / 128.0f);
        case AV_SAMPLE_FMT_S16: {
            std::int16_t v;
            std::memcpy(&v, p, sizeof v);
            return static_cast<float>(v) * (1.0f / 32768.0f);
        }
        case AV_SAMPLE_FMT_S32: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
        }
        case AV_SAMPLE_FMT_S64: {
            std::int64_t v;
            std::memcpy(&v, p, sizeof v);
            return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
        }
        case AV_SAMPLE_FMT_FLT: {
            float v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case AV_SAMPLE_FMT_DBL: {
            double v;
            std::memcpy(&v, p, sizeof v);
            return static_cast<float>(v);
        }
        default:
            return 0.0f;
    }
}

}  // namespace

// When _open fails partway, the reader's destructor releases whatever had been opened by then.
std::unique_ptr<FfmpegReader> FfmpegReader::open(const std::filesystem::path& path) {
    quiet_ffmpeg_log();
    std::unique_ptr<FfmpegReader> reader(new FfmpegReader());
    if (!reader->_open(path)) return nullptr;
    return reader;
}

FfmpegReader::~FfmpegReader() {
    _close();
}

// These FFmpeg calls accept null and set the pointer back to null, so this may run on a reader
// that is half open or already closed.
void FfmpegReader::_close() {
    av_frame_free(&_frame);
    av_packet_free(&_packet);
    avcodec_free_context(&_codec);
    avformat_close_input(&_format);
}

// Serves both the first opening and _rewind. A false return can leave some of the FFmpeg objects
// allocated; the next _close frees them.
bool FfmpegReader::_open_decoder() {
    _close();
    if (avformat_open_input(&_format, utf8(_path).c_str(), nullptr, nullptr) < 0) return false;
    if (_format->iformat == nullptr || !wanted_format(_format->iformat->name)) return false;
    _adts = std::strcmp(_format->iformat->name, "aac") == 0;
    const AVCodec* decoder = nullptr;
    // A bare stream tells its rate and channels only in its frames; FFmpeg then reads a few
    // to learn them, and only with them does it give packets their times.
    if (_adts && avformat_find_stream_info(_format, nullptr) < 0) return false;
    _stream = av_find_best_stream(_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (_stream < 0 || decoder == nullptr) return false;
    // Packets of other streams, such as cover art, are dropped by the demuxer instead of being
    // handed over one by one.
    for (unsigned i = 0; i < _format->nb_streams; ++i)
        if (static_cast<int>(i) != _stream) _format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* stream = _format->streams[_stream];
    _codec = avcodec_alloc_context3(decoder);
    _packet = av_packet_alloc();
    _frame = av_frame_alloc();
    if (_codec == nullptr || _packet == nullptr || _frame == nullptr) return false;
    if (avcodec_parameters_to_context(_codec, stream->codecpar) < 0) return false;
    _codec->pkt_timebase = stream->time_base;
    _codec->thread_count = 1;
    // Only a request: a decoder may still answer in another format, planar float for instance, so
    // _append converts whatever arrives.
    _codec->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    if (avcodec_open2(_codec, decoder, nullptr) < 0) return false;
    // Only the place in the stream is reset. _channels, _rate, _origin and _first_position
    // survive, so a reopened file continues on the same timeline.
    _window.clear();
    _window_start = 0;
    _locate_next = true;
    _lost = false;
    _draining = false;
    _ended = false;
    _bad_packets = 0;
    return true;
}

bool FfmpegReader::_open(const std::filesystem::path& path) {
    _path = path;
    if (!_open_decoder()) return false;

    // The first frame tells the channels and rate the decoder really gives (the container's
    // header can disagree, as with HE-AAC) and where the recording starts.
    if (!_decode_next() || _channels <= 0 || _rate <= 0) return false;
    // If the first frame had no time stamp, positions can only be counted from the top of the
    // file, and _restart_before then rewinds instead of seeking the container.
    _pts_usable = !_lost;
    _lost = false;
    // The decoder has already skipped the priming a container declares; a bare ADTS stream
    // declares none, so its first frame, the codec's own delay, is the priming.
    const std::int64_t priming = _adts ? _decoded_frames() : 0;
    // For an ADTS file whose first frame sits at sample 0 and holds 1024 samples, _origin becomes
    // 1024 and the window now starts at -1024, so the priming lies before frame 0 and is not read
    // out. An end at 442368 then gives 441344 frames.
    _origin = _window_start + priming;
    _origin_known = true;
    _window_start -= _origin;
    _first_position = _window_start;

    const AVStream* stream = _format->streams[_stream];
    std::optional<std::int64_t> end;
    if (!_adts && stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        end = _to_samples(start + stream->duration);
    } else {
        end = _scan_end();
    }
    if (!end) return false;
    _frames = std::max<std::int64_t>(*end - _origin, 0);
    _pos = 0;
    return true;
}

// Reads through the whole file without decoding it, so opening takes longer the larger the file
// is. Nothing comes back when no packet of the stream was found, and opening then fails.
std::optional<std::int64_t> FfmpegReader::_scan_end() const {
    // A second demuxer of its own, so the decoding one keeps its place.
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, utf8(_path).c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    if (avformat_find_stream_info(format, nullptr) < 0 ||
        static_cast<unsigned>(_stream) >= format->nb_streams) {
        avformat_close_input(&format);
        return std::nullopt;
    }
    AVPacket* packet = av_packet_alloc();
    std::int64_t end = AV_NOPTS_VALUE;
    std::int64_t running = 0;  // for packets that carry no time stamp
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != _stream) format->streams[i]->discard = AVDISCARD_ALL;
    while (packet != nullptr && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == _stream) {
            const std::int64_t at = packet->pts != AV_NOPTS_VALUE   ? packet->pts
                                    : packet->dts != AV_NOPTS_VALUE ? packet->dts
                                                                    : running;
            running = at + packet->duration;
            // The largest end counts, not the last one, since packets need not come in order of
            // time. Packets at 0 and 1024, each 1024 long, give 2048.
            end = end == AV_NOPTS_VALUE ? running : std::max(end, running);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (end == AV_NOPTS_VALUE) return std::nullopt;
    return _to_samples(end);
}

// Needs _rate, which _append sets from the first frame before it converts that frame's time stamp.
// With a time base of 1/1000 and a rate of 48000, a pts of 1500 becomes sample 72000.
std::int64_t FfmpegReader::_to_samples(std::int64_t pts) const {
    return av_rescale_q(pts, _format->streams[_stream]->time_base, AVRational{1, _rate});
}

std::int64_t FfmpegReader::_decoded_frames() const {
    return _channels > 0 ? static_cast<std::int64_t>(_window.size()) / _channels : 0;
}

// Setting _ended as well is what stops the loop in _decode_next.
void FfmpegReader::_fail(std::string message) {
    _error = std::move(message);
    _ended = true;
}

// Asks the decoder for a frame first and feeds it a packet only when it reports that it needs more
// input, since one packet may yield several frames or none.
bool FfmpegReader::_decode_next() {
    while (!_ended) {
        int rc = avcodec_receive_frame(_codec, _frame);
        if (rc == 0) {
            _bad_packets = 0;
            _append(*_frame);
            av_frame_unref(_frame);
            return true;
        }
        if (rc == AVERROR_EOF) {
            _ended = true;
            break;
        }
        if (rc != AVERROR(EAGAIN)) {
            // The count starts over with each good frame, so it takes the 33rd refusal in a row to
            // give up.
            if (++_bad_packets > MAX_BAD_PACKETS) _fail(DAMAGED);
            continue;
        }
        if (_draining) {
            _ended = true;
            break;
        }
        rc = av_read_frame(_format, _packet);
        if (rc < 0) {
            // The end of the data, also of a file cut short: what was there is the recording.
            if (rc != AVERROR_EOF && !(_format->pb != nullptr && avio_feof(_format->pb))) {
                _fail(DAMAGED);
                break;
            }
            _draining = true;
            // A null packet tells the decoder that no more input comes, so it hands out the frames
            // it still holds and then reports the end.
            avcodec_send_packet(_codec, nullptr);
            continue;
        }
        if (_packet->stream_index == _stream) {
            rc = avcodec_send_packet(_codec, _packet);
            if (rc < 0 && rc != AVERROR(EAGAIN) && ++_bad_packets > MAX_BAD_PACKETS) _fail(DAMAGED);
        }
        // The decoder keeps its own reference to what it was sent, so this one must be released,
        // also for packets of other streams, before the next read.
        av_packet_unref(_packet);
    }
    return false;
}

void FfmpegReader::_append(const AVFrame& frame) {
    const int frame_channels = frame.ch_layout.nb_channels;
    // Channels and rate are fixed by the first frame; later frames are fitted to that channel
    // count, because the window's layout depends on it.
    if (_channels == 0) {
        _channels = frame_channels;
        _rate = frame.sample_rate;
        if (_channels <= 0 || _rate <= 0) return;
    }
    const auto ch = static_cast<std::size_t>(_channels);
    if (_locate_next) {
        _locate_next = false;
        const std::int64_t pts =
            frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
        // Without usable time stamps the only restart is a rewind, so the frame arriving here is
        // the file's first and its position is already known.
        if (_origin_known && !_pts_usable) {
            _window_start = _first_position;
        } else if (pts == AV_NOPTS_VALUE) {
            _lost = true;
            _window_start = _first_position;
        } else {
            _window_start = _to_samples(pts) - (_origin_known ? _origin : 0);
        }
        _window.clear();
    }
    // Frames far enough behind the read position go, a batch at a time.
    const std::int64_t dead = (_pos - HISTORY_FRAMES) - _window_start;
    // Waiting for a full batch spares moving the whole window on each frame. With _pos at 40000
    // and the window starting at 0, dead is 23616, so that many frames go and the 16384 before
    // _pos remain. If fewer are decoded, all of them go and the start advances by just that
    // number, which keeps the next frame in place.
    if (dead > HISTORY_FRAMES) {
        const auto drop = static_cast<std::size_t>(std::min(dead, _decoded_frames()));
        _window.erase(_window.begin(), _window.begin() + static_cast<std::ptrdiff_t>(drop * ch));
        _window_start += static_cast<std::int64_t>(drop);
    }

    const auto n = static_cast<std::size_t>(std::max(frame.nb_samples, 0));
    const std::size_t at = _window.size();
    _window.resize(at + n * ch, 0.0f);
    float* out = _window.data() + at;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    // Channels the frame lacks keep the zeros from resize; surplus ones are left out.
    const std::size_t copy = std::min<std::size_t>(ch, static_cast<std::size_t>(frame_channels));
    if (format == AV_SAMPLE_FMT_FLTP) {
        for (std::size_t c = 0; c < copy; ++c) {
            const auto* plane = reinterpret_cast<const float*>(frame.extended_data[c]);
            for (std::size_t k = 0; k < n; ++k) out[k * ch + c] = plane[k];
        }
        return;
    }
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const auto bytes = static_cast<std::size_t>(av_get_bytes_per_sample(packed));
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const auto fch = static_cast<std::size_t>(frame_channels);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t c = 0; c < copy; ++c) {
            // Planar data has one array per channel, packed data a single one with the frame's own
            // channel count as its stride. For k = 2, c = 1 in stereo S16, that is byte 4 of plane
            // 1 or byte 10 of plane 0.
            const std::uint8_t* p = planar ? frame.extended_data[c] + k * bytes
                                           : frame.extended_data[0] + (k * fch + c) * bytes;
            out[k * ch + c] = sample_at(packed, p);
        }
}

bool FfmpegReader::_rewind() {
    if (!_open_decoder()) {
        _fail(UNREADABLE);
        return false;
    }
    if (!_decode_next()) {
        // The stream may also have ended without giving a frame, which sets no error by itself; a
        // more exact message already set is kept.
        if (!_error) _fail(DAMAGED);
        return false;
    }
    return true;
}

// A target within the first 8192 frames is reached by rewinding, as the pre-roll would begin at or
// before frame 0.
bool FfmpegReader::_restart_before(std::int64_t frame) {
    const std::int64_t from = frame - PREROLL_FRAMES;
    if (_pts_usable && from > 0) {
        const AVStream* stream = _format->streams[_stream];
        const std::int64_t ts =
            av_rescale_q(from + _origin, AVRational{1, _rate}, stream->time_base);
        if (av_seek_frame(_format, _stream, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
            // Drops what the decoder holds from the old place and lets it take packets again after
            // it was drained.
            avcodec_flush_buffers(_codec);
            _window.clear();
            _locate_next = true;
            _lost = false;
            _draining = false;
            _ended = false;
            // A container that cannot land at or before the target is read from the start.
            if (_decode_next() && !_lost && _window_start <= frame) return true;
            if (_error) return false;
        }
    }
    return _rewind();
}

bool FfmpegReader::seek(std::int64_t frame) {
    if (_error) return false;
    frame = std::clamp<std::int64_t>(frame, 0, _frames);
    const std::int64_t decoded_end = _window_start + _decoded_frames();
    // Set before any restart, because _append trims the window by _pos; an old position far ahead
    // would make it discard the frames just decoded for the target.
    _pos = frame;
    // With frames 100000 to 120000 in the window, a seek to 150000 leaves the decoding to read,
    // while 200000 lies past 185536 and restarts from about 191808.
    if (!_locate_next && frame >= _window_start && frame <= decoded_end + DECODE_THROUGH_FRAMES)
        return true;
    return _restart_before(frame);
}

// Returns fewer frames than asked at the end of the recording, or when decoding stops early;
// error() tells the two apart if a message was set.
std::int64_t FfmpegReader::read(float* out, std::int64_t count) {
    if (_error || count <= 0) return 0;
    const std::int64_t limit = std::min(count, _frames - _pos);
    const auto ch = static_cast<std::size_t>(_channels);
    std::int64_t done = 0;
    int restarts = 0;
    while (done < limit) {
        if (_locate_next || _pos < _window_start) {
            // Only after a failed restart; the start of the file is always reachable.
            if (++restarts > 2 || !_restart_before(_pos)) break;
            continue;
        }
        const std::int64_t decoded_end = _window_start + _decoded_frames();
        if (_pos < decoded_end) {
            const std::int64_t n = std::min(limit - done, decoded_end - _pos);
            const float* from =
                _window.data() + static_cast<std::size_t>(_pos - _window_start) * ch;
            std::copy(from, from + static_cast<std::size_t>(n) * ch,
                      out + static_cast<std::size_t>(done) * ch);
            done += n;
            _pos += n;
            continue;
        }
        // Reached when _pos is at or past the decoded end. After a restart or a short jump ahead
        // this repeats, and the frames before _pos are decoded but not copied out.
        if (!_decode_next()) break;
    }
    return done;
}

}  // namespace quorvel
