#pragma once
// Recorder: writes what the audience hears to a FLAC or WAV file without ever holding up the
// audio thread. The callback copies each block into a ring sized for several seconds; a named
// writer thread ("quorvel-record") takes what is there every few milliseconds and encodes it with
// libsndfile. Frames that find the ring full are counted and lost, the recording goes on, and the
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

#include "audio/frame_ring.h"

namespace quorvel {

class Recorder {
  public:
    enum class Format { flac, wav };

    struct Options {
        // Length of the ring in seconds of sound.
        double ring_seconds = 8.0;
        // How often the writer looks at the ring.
        std::chrono::milliseconds interval{20};
        // Called by the writer thread before each write: a test stalls the disk here.
        std::function<void()> before_write;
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

    Recorder();
    explicit Recorder(Options options);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates the file and starts the writer. Nothing on success, or the sentence to announce.
    std::optional<std::string> start(const std::filesystem::path& path, Format format, int rate,
                                     int channels = 2);
    // Audio thread: hands one block of interleaved frames to the writer.
    void push(const float* frames, std::size_t count) noexcept;
    // Ends the writer after it has written what the ring holds, and closes the file.
    Stopped stop();

    bool recording() const { return _running; }
    // The writer has stopped writing (the sentence is among the notices).
    bool failed() const { return _failed.load(std::memory_order_acquire); }
    // Sentences for the performer, each said once, oldest first.
    std::vector<std::string> drain_notices();
    std::uint64_t dropped_frames() const { return _dropped.load(std::memory_order_relaxed); }
    std::uint64_t frames_written() const { return _written.load(std::memory_order_relaxed); }
    // Frames taken into the ring so far: the file's length once the ring is written out.
    std::uint64_t frames_taken() const { return _taken.load(std::memory_order_relaxed); }
    const std::filesystem::path& path() const { return _path; }
    int rate() const { return _rate; }

  private:
    void _writer();
    // Writes what the ring holds; false when writing failed.
    bool _write_ready();
    void _fail(std::string sentence);
    void _notify(std::string sentence);

    Options _options;
    std::filesystem::path _path;
    int _rate = 44100;
    bool _running = false;
    bool _update_header = false;
    void* _file = nullptr;  // SNDFILE*, the writer's while it runs
    std::unique_ptr<FrameRing> _ring;
    std::vector<float> _scratch;
    std::atomic<bool> _armed{false};
    std::atomic<std::uint64_t> _dropped{0};
    std::atomic<std::uint64_t> _written{0};
    std::atomic<std::uint64_t> _taken{0};
    std::atomic<bool> _failed{false};
    bool _told_losing = false;

    std::mutex _lock;  // the notices and the quit flag
    std::condition_variable _wake;
    bool _quit = false;
    std::vector<std::string> _notices;
    std::thread _thread;
};

}  // namespace quorvel
