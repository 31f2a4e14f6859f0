#pragma once
// MusicStream: the file side of a music voice's reader. It owns the open file and the fractional
// read position and makes one resampled block at a time: the loop window, keeping the position in
// the window, the lookback context, the read that wraps at the window's end, and the Hermite pass
// that continues exactly where the previous block stopped.
//
// Thread use: one thread at a time; in the program that is the voice's reader thread. Reading
// touches the file and may grow the read buffers, so it never runs on an audio thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/media/audio_file_reader.h"

namespace quorvel {

// Output frames of every block the reader makes (the last block of a file is shorter).
inline constexpr std::size_t READER_CHUNK_OUT = 4096;
// Ready blocks (and the end marker) the queue between reader and audio thread holds.
inline constexpr std::size_t READER_QUEUE_MAX = 6;
// Source frames read in front of a block's first position, so the interpolation has lookback.
inline constexpr std::int64_t HERMITE_TAPS = 4;
// Source frames gathered for one block, at most, and samples read from the file in one call: fixed
// bounds, so that neither a file's rate or channel count nor the pitch sizes a buffer (a block at
// a high ratio reads thousands of source frames per output frame). Above a ratio of about 16 a
// block has fewer output frames instead.
inline constexpr std::size_t READER_GATHER_FRAMES = 65536;
inline constexpr std::size_t READER_READ_SAMPLES = 65536;
// Markers closer than this (in source frames) would loop a buzz; the whole file loops instead.
inline constexpr double MIN_MARKER_LOOP_FRAMES = 1024.0;

// What the loop window depends on; a snapshot of the voice's requested settings.
struct LoopSettings {
    bool loop = false;
    std::optional<double> intro;  // seconds
    std::optional<double> outro;  // seconds
    // Without a loop the file ends here (seconds), when set.
    std::optional<double> end;
};

// One block made by MusicStream::make_block.
struct StreamBlock {
    std::size_t produced = 0;    // output frames written; 0 means nothing more can be made
    double start_seconds = 0.0;  // file position of the block's first frame
    double end_seconds = 0.0;    // file position after its last frame (may pass a loop's end)
    bool short_read = false;     // fewer source frames came back than were asked for
};

class MusicStream {
  public:
    // Loop window in whole source frames: [start, end).
    struct Window {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t span() const { return end - start; }
    };

    MusicStream() = default;
    ~MusicStream();
    MusicStream(const MusicStream&) = delete;
    MusicStream& operator=(const MusicStream&) = delete;

    // Opens the file for an engine running at `engine_rate` (libsndfile first, FFmpeg for AAC);
    // libsndfile's message on failure.
    std::optional<std::string> open(const std::filesystem::path& path, int engine_rate);
    void close();

    double src_rate() const { return _src_rate; }
    double total_frames() const { return _total_frames; }
    // Source frames (with fraction) of the output frame that follows the last one made.
    double src_pos() const { return _src_pos; }
    double position_seconds() const { return _src_rate > 0 ? _src_pos / _src_rate : 0.0; }

    // A marker's whole source frame; loop windows and the outro rule share this rounding.
    double marker_frame(double seconds) const;
    // Where a play without a loop ends: the file's end, or `settings.end` when it is sooner.
    double end_frame(const LoopSettings& settings) const;

    // The engine now runs at `engine_rate`: the blocks from here on are made for it.
    void set_engine_rate(int engine_rate);

    // A jump: whole frames, clamped into the file.
    void seek_seconds(double seconds);

    // The window `settings` give: the whole file, or the markers' frames when the loop is on and
    // they are at least MIN_MARKER_LOOP_FRAMES apart, the end limited to the file.
    Window window(const LoopSettings& settings) const;

    // Makes one block of at most READER_CHUNK_OUT stereo frames into `out` (room for that many)
    // at `pitch` semitones; fewer when that many would read more than READER_GATHER_FRAMES source
    // frames. False with `error` set when the file cannot be read.
    bool make_block(double pitch, const LoopSettings& settings, float* out, StreamBlock& block,
                    std::string& error);

  private:
    // Reads `count` frames from `start` in looped order into _stereo; returns the frames read.
    bool wrapped_read(std::int64_t start, std::size_t count, const Window& window,
                      const LoopSettings& settings, std::size_t& got, std::int64_t& raw_start,
                      std::string& error);
    bool read_piece(std::int64_t at, std::size_t count, std::size_t& got, std::string& error);

    std::unique_ptr<AudioFileReader> _file;
    int _channels = 0;
    double _src_rate = 0.0;
    double _rate_ratio = 1.0;
    double _total_frames = 0.0;
    double _src_pos = 0.0;
    std::vector<float> _raw;     // frames as the file has them, READER_READ_SAMPLES at most
    std::vector<float> _stereo;  // the same frames, gathered in looped order, as stereo; at most
                                 // READER_GATHER_FRAMES frames
    std::size_t _stereo_frames = 0;
};

}  // namespace quorvel
