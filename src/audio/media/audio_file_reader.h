#pragma once
// AudioFileReader: an open audio file read as 32-bit float frames at the file's own sample rate
// and channel count, with seeking to a frame. Everything after that (the stereo rule,
// resampling, loops) belongs to the callers, whichever decoder is underneath.
//
// open_audio_file tries libsndfile first and FFmpeg's libraries for what libsndfile cannot open
// (AAC in ADTS or MP4). A file neither opens fails with libsndfile's message.
//
// Thread use: one reader belongs to one thread at a time (a music voice's reader thread, or a
// worker decoding an effect); separate readers may run on separate threads at once, and opening
// one file never waits for the disk under another. Readers touch the file and allocate, so none
// is ever used on the UI thread or an audio thread.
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

// Whether `path` names an existing regular file. It asks the disk, which may take as long as
// the disk does: never on the UI thread or an audio thread.
bool is_media_file(const std::filesystem::path& path);

// Test seam: while set, the file layer calls the hook on the thread about to touch a file, with
// the file's path and what it is about to do: a read of an open reader, the first read of a file
// being opened (libsndfile's reading of the header), a check that the file exists. A test makes
// it block to stand for a sleeping disk or a stalled network share. The program never sets it.
// Any thread.
enum class FileAccess { open, read, check };
using FileAccessHook = void (*)(FileAccess access, const std::filesystem::path& path);
void set_file_access_hook(FileAccessHook hook);
// Calls the hook, when one is set.
void note_file_access(FileAccess access, const std::filesystem::path& path);

}  // namespace quorvel
