#pragma once
// Recorder: writes what the audience hears to a FLAC or WAV file without ever holding up the
// audio thread. The callback copies each block into a ring sized for several seconds; a named
// writer thread ("quorvel-record") takes what is there every few milliseconds and encodes it with
// libsndfile; it also creates and closes the file, so the interface thread never waits for a disk.
// Frames that find the ring full are counted and lost, the recording goes on, and the
// performer is told once. A write that fails (a full disk) or a file that is gone (its folder was
// removed) ends the writing with a sentence; what was written stays a valid file.
//
// Files stay readable after a crash: a WAV header is brought up to date after every write, and a
// FLAC stream is a series of self-contained frames whose reader needs no final count.
//
// Thread use:
// - UI thread: start, stop, drain_notices, failed, recording, dropped_frames, frames_written.
// - Audio thread: push (never allocates, frees, waits or touches a file).
// - The writer thread is the recorder's own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/dsp/frame_ring.h"
#include "audio/roles/taps.h"
#include "core/worker.h"

namespace quorvel {

class Recorder final : public OutputTap {
  public:
    enum class Format { flac, wav };

    struct Options {
        // Length of the ring in seconds of sound.
        double ring_seconds = 8.0;
        // How often the writer looks at the ring.
        std::chrono::milliseconds interval{20};
        // Called by the writer thread before each write: a test stalls the disk here.
        std::function<void()> before_write;
        // How long start waits for the file to be created, and stop for it to be closed; the
        // writer does both, so a stalled disk holds up nobody past these.
        std::chrono::milliseconds open_wait{200};
        std::chrono::milliseconds close_deadline{2000};
    };

    struct Stopped {
        std::uint64_t frames = 0;   // frames in the file
        std::uint64_t dropped = 0;  // frames lost because the ring was full
        std::optional<std::string> problem;
    };

    static constexpr const char* LOSING_SOUND =
        "The recording is losing sound: the disk is too slow.";
    static constexpr const char* DISK_FULL = "The recording stopped: the disk is full.";
    static constexpr const char* FOLDER_GONE = "The recording stopped: its folder is gone.";
    static constexpr const char* WRITE_FAILED =
        "The recording stopped: the file could not be written.";
    static constexpr const char* NOT_CREATED =
        "The recording could not start: the file could not be created.";
    static constexpr const char* NOT_CLOSED =
        "The recording's disk did not answer: the end of the file may be missing.";

    Recorder();
    explicit Recorder(Options options);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // New options for the next start (tests stall the disk with them).
    void configure(Options options) { _options = std::move(options); }

    // Starts the writer, which creates the file, and waits up to `open_wait` for it: nothing when
    // the file was made or is still being made (a failure then comes as a notice), or the
    // sentence to announce.
    std::optional<std::string> start(const std::filesystem::path& path, Format format, int rate,
                                     int channels = 2);
    // Audio thread: hands one block of interleaved frames to the writer.
    void push(const float* frames, std::size_t count) noexcept;
    // The engine hands it every block of the main output while attached.
    void take(const float* frames, std::size_t count) noexcept override { push(frames, count); }
    // Ends the writer after it has written what the ring holds and closed the file, waiting at
    // most `close_deadline`; a writer still stuck then is left to finish on its own.
    Stopped stop();

    bool recording() const { return _running; }
    // The file exists and is being written.
    bool opened() const;
    // The writer has stopped writing (the sentence is among the notices).
    bool failed() const;
    // Sentences for the performer, each said once, oldest first.
    std::vector<std::string> drain_notices();
    std::uint64_t dropped_frames() const;
    std::uint64_t frames_written() const;
    // Frames taken into the ring so far: the file's length once the ring is written out.
    std::uint64_t frames_taken() const;
    const std::filesystem::path& path() const { return _path; }
    int rate() const { return _rate; }

  private:
    // Everything the writer thread uses, shared with it so that a writer left running on a
    // stuck disk never reaches into a recorder that is gone.
    struct Core;

    Options _options;
    std::filesystem::path _path;
    int _rate = 44100;
    bool _running = false;
    std::shared_ptr<Core> _core;
    std::atomic<Core*> _live{nullptr};  // what the callback pushes into; null while disarmed
    Worker _writer;
};

}  // namespace quorvel
