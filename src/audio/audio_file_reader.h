#pragma once
// AudioFileReader: an open audio file read as 32-bit float frames at the file's own sample rate
// and channel count, with seeking to a frame. Everything after that (the stereo rule,
// resampling, loops) belongs to the callers, whichever decoder is underneath.
//
// open_audio_file tries libsndfile first and FFmpeg's libraries for what libsndfile cannot open
// (AAC in ADTS or MP4). A file neither opens fails with libsndfile's message.
//
// Thread use: one reader belongs to one thread at a time (a music voice's reader thread, or the
// UI thread decoding an effect); separate readers may run on separate threads at once. Readers
// touch the file and allocate, so none is ever used on an audio thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

class AudioFileReader {
  public:
    virtual ~AudioFileReader() = default;

    virtual int channels() const = 0;
    virtual int sample_rate() const = 0;
    // Frames from the first sound to the last, without an encoder's priming or padding. For
    // libsndfile it is the header's count, which can be only a hint.
    virtual std::int64_t frames() const = 0;

    // Moves the read position to `frame` (0 up to frames()). False on failure; error() tells why.
    virtual bool seek(std::int64_t frame) = 0;
    // Reads up to `count` frames, interleaved, into `out` (room for count * channels() samples).
    // Returns how many came: fewer at the end of the file or when reading failed (see error()).
    virtual std::int64_t read(float* out, std::int64_t count) = 0;
    // Why the last seek or read failed, when it did.
    virtual std::optional<std::string> error() const = 0;
};

struct OpenedAudioFile {
    std::unique_ptr<AudioFileReader> reader;  // null when the file could not be opened
    std::string error;                        // then libsndfile's message
};

OpenedAudioFile open_audio_file(const std::filesystem::path& path);

// Test seam: while set, each read of a file opened by open_audio_file calls the hook first, on
// the reading thread, with the file's path. A test makes it block to stand for a sleeping disk or
// a stalled network share. The program never sets it. Any thread.
using FileReadHook = void (*)(const std::filesystem::path& path);
void set_file_read_hook(FileReadHook hook);

}  // namespace quorvel
