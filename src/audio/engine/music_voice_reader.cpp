#include "audio/engine/music_voice_reader.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/audio_buffer.h"
#include "audio/dsp/resample.h"
#include "audio/dsp/scrub.h"
#include "audio/media/audio_file_reader.h"
#include "audio/media/file_format_check.h"

namespace quorvel {

MusicStream::~MusicStream() {
    close();
}

std::optional<std::string> MusicStream::open(const std::filesystem::path& path, int engine_rate) {
    close();
    OpenedAudioFile opened = open_audio_file(path);
    if (!opened.reader) return std::move(opened.error);
    if (auto unusable = unusable_format(opened.reader->channels(), opened.reader->sample_rate()))
        return unusable;
    if (engine_rate <= 0) return std::string("The file has no channels or no sample rate.");
    _file = std::move(opened.reader);
    _channels = _file->channels();
    _src_rate = static_cast<double>(_file->sample_rate());
    _rate_ratio = _src_rate / static_cast<double>(engine_rate);
    // A header may claim any length: kept where a double holds every frame number exactly and
    // the frame numbers made from it fit their type.
    constexpr std::int64_t LONGEST = std::int64_t{1} << 53;
    _total_frames = static_cast<double>(std::clamp<std::int64_t>(_file->frames(), 0, LONGEST));
    _src_pos = 0.0;
    return std::nullopt;
}

void MusicStream::set_engine_rate(int engine_rate) {
    if (engine_rate > 0 && _src_rate > 0)
        _rate_ratio = _src_rate / static_cast<double>(engine_rate);
}

void MusicStream::close() {
    _file.reset();
}

double MusicStream::marker_frame(double seconds) const {
    // The nudge keeps 0.3 s * 44100 (13229.999...) from landing one frame early.
    return std::floor(seconds * _src_rate + 1e-6);
}

double MusicStream::end_frame(const LoopSettings& settings) const {
    if (!settings.end) return _total_frames;
    return std::clamp(marker_frame(*settings.end), 0.0, _total_frames);
}

void MusicStream::seek_seconds(double seconds) {
    if (std::isnan(seconds)) return;
    const double last = std::max(0.0, _total_frames - 1.0);
    _src_pos = std::floor(std::clamp(seconds * _src_rate, 0.0, last));
}

MusicStream::Window MusicStream::window(const LoopSettings& s) const {
    const auto total = static_cast<std::int64_t>(_total_frames);
    Window whole{0, total};
    if (!s.loop || !s.intro || !s.outro) return whole;
    if ((*s.outro - *s.intro) * _src_rate < MIN_MARKER_LOOP_FRAMES) return whole;
    const double start = std::max(0.0, marker_frame(*s.intro));
    const double end = std::min(marker_frame(*s.outro), _total_frames);
    // An intro at or past the end of the file (or so close to it that hardly anything is left)
    // leaves no window worth looping; the listener asked for a loop, so the whole file loops.
    if (end - start < MIN_MARKER_LOOP_FRAMES) return whole;
    return Window{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
}

bool MusicStream::make_block(double pitch, const LoopSettings& settings, float* out,
                             StreamBlock& block, std::string& error) {
    block = StreamBlock{};
    if (_file == nullptr) return true;
    const double ratio = semitones_to_ratio(pitch) * _rate_ratio;
    if (!(ratio > 0.0) || !std::isfinite(ratio)) {
        error = "The pitch gives no usable playback rate.";
        return false;
    }
    // Output frames of this block: all of them, unless reading their source would pass the
    // gather bound (room kept for the context and the margin).
    constexpr auto usable = static_cast<double>(READER_GATHER_FRAMES - 2 * HERMITE_TAPS - 4);
    std::size_t out_frames = READER_CHUNK_OUT;
    if (static_cast<double>(READER_CHUNK_OUT) * ratio > usable) {
        out_frames = std::max<std::size_t>(1, static_cast<std::size_t>(usable / ratio));
    }
    // One output frame at a ratio beyond the bound needs only its neighbours, so the read is cut
    // at the bound; should the file end before the next frame's position, the next block's read
    // comes back empty and ends the stream.
    const auto in_needed = static_cast<std::size_t>(
        std::min(std::floor(static_cast<double>(out_frames) * ratio) + HERMITE_TAPS + 4, usable));

    // The position stays inside a loop window: before it jumps to its start, past it wraps.
    const Window w = window(settings);
    const auto span = static_cast<double>(w.span());
    if (settings.loop && span > 0) {
        const auto ws = static_cast<double>(w.start);
        const auto we = static_cast<double>(w.end);
        if (_src_pos < ws) {
            _src_pos = ws;
        } else if (_src_pos >= we) {
            _src_pos = ws + std::fmod(_src_pos - we, span);
        }
    }

    const auto start_frame = static_cast<std::int64_t>(std::floor(_src_pos));
    const std::int64_t context =
        start_frame >= HERMITE_TAPS ? HERMITE_TAPS : std::max<std::int64_t>(start_frame, 0);
    const std::size_t count = in_needed + static_cast<std::size_t>(context);
    std::size_t got = 0;
    std::int64_t raw_start = 0;
    if (!wrapped_read(start_frame - context, count, w, settings, got, raw_start, error))
        return false;
    if (got == 0) return true;

    // Where _src_pos lies among the frames read, counted in the order they were gathered: when
    // the context came from the window's end, the read wrapped to the window's start.
    const auto raw = static_cast<double>(raw_start);
    const double offset =
        settings.loop && raw > _src_pos
            ? (static_cast<double>(w.end) - raw) + (_src_pos - static_cast<double>(w.start))
            : _src_pos - raw;

    const std::size_t produced =
        resample_hermite_into(AudioView(_stereo.data(), got, 2), ratio, out_frames, offset, out);
    if (produced == 0) return true;

    block.produced = produced;
    block.start_seconds = _src_pos / _src_rate;
    _src_pos += static_cast<double>(produced) * ratio;
    block.end_seconds = _src_pos / _src_rate;
    block.short_read = got < count;
    return true;
}

bool MusicStream::read_piece(std::int64_t at, std::size_t count, std::size_t& got,
                             std::string& error) {
    got = 0;
    if (!_file->seek(at)) {
        error = _file->error().value_or(std::string());
        return false;
    }
    const auto ch = static_cast<std::size_t>(_channels);
    // Read in calls of a bounded size, so a file of many channels needs no buffer of its own size.
    const std::size_t step = std::max<std::size_t>(1, READER_READ_SAMPLES / ch);
    if (_raw.size() < std::min(count, step) * ch) _raw.resize(std::min(count, step) * ch);
    while (got < count) {
        const std::size_t want = std::min(count - got, step);
        const std::int64_t n = _file->read(_raw.data(), static_cast<std::int64_t>(want));
        if (static_cast<std::size_t>(n) < want) {
            if (auto failure = _file->error()) {
                error = std::move(*failure);
                return false;
            }
        }
        if (n <= 0) break;
        const auto frames = static_cast<std::size_t>(n);
        scrub_samples(_raw.data(), frames * ch);
        const std::size_t need = (_stereo_frames + frames) * 2;
        if (_stereo.size() < need) _stereo.resize(need);
        mix_stereo_into(AudioView(_raw.data(), frames, ch), _stereo.data() + _stereo_frames * 2);
        _stereo_frames += frames;
        got += frames;
        if (frames < want) break;
    }
    return true;
}

bool MusicStream::wrapped_read(std::int64_t start, std::size_t count, const Window& w,
                               const LoopSettings& settings, std::size_t& got,
                               std::int64_t& raw_start, std::string& error) {
    const bool loop = settings.loop;
    _stereo_frames = 0;
    got = 0;
    raw_start = std::max<std::int64_t>(start, 0);
    const auto total = static_cast<std::int64_t>(_total_frames);
    if (_stereo.size() < count * 2) _stereo.resize(count * 2);

    if (!loop) {
        // The read stops at the end point; what lies after it is never heard.
        const auto end = static_cast<std::int64_t>(end_frame(settings));
        const std::int64_t at = std::min(raw_start, end);
        const auto room = static_cast<std::size_t>(end - at);
        std::size_t n = 0;
        if (!read_piece(at, std::min(count, room), n, error)) return false;
        got = _stereo_frames;
        return true;
    }

    const std::int64_t ws = w.start;
    const std::int64_t we = std::min(w.end, total);
    const std::int64_t span = we - ws;
    if (span > 0 && raw_start < ws) {
        // In the loop the window's end comes right before its start.
        raw_start = we - ((ws - raw_start) % span);
    } else if (span > 0 && raw_start >= we) {
        raw_start = ws + ((raw_start - we) % span);
    } else if (span <= 0) {
        raw_start = std::clamp<std::int64_t>(raw_start, 0, std::max<std::int64_t>(total - 1, 0));
    }

    std::int64_t at = raw_start;
    std::size_t remaining = count;
    while (remaining > 0) {
        if (at >= we) {
            at = ws;
            if (ws >= we) break;
        }
        const auto piece = std::min<std::size_t>(remaining, static_cast<std::size_t>(we - at));
        std::size_t n = 0;
        if (!read_piece(at, piece, n, error)) return false;
        if (n == 0) break;
        at += static_cast<std::int64_t>(n);
        remaining -= n;
    }
    got = _stereo_frames;
    return true;
}

}  // namespace quorvel
