#pragma once
// Streamer: sends what the audience hears to an Icecast or Shoutcast server while the show goes
// on. The callback copies each block into a ring (as for the recorder); a named thread
// ("quorvel-stream") encodes what is there and sends it through libshout. The network is only
// touched on that thread and never waited for: connecting and sending are non-blocking, so a
// server that answers nothing or garbage holds up neither the audio nor the interface, and
// `stop` returns within a few of the thread's intervals.
//
// A broken connection is retried every `retry` while the ring keeps being emptied (the sound of
// the gap is dropped, not queued). Each reconnection starts a fresh stream with its headers.
// The now-playing title is sent when it changes and again on every reconnection.
//
// Thread use:
// - UI thread: start, stop, set_title, drain_notices, streaming, connected.
// - Audio thread: push (never allocates, frees, waits or touches a socket).
// - The sending thread is the streamer's own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/frame_ring.h"
#include "audio/stream_encoder.h"

namespace quorvel {

class Streamer {
  public:
    enum class Protocol { icecast, shoutcast };

    struct Target {
        std::string host = "localhost";
        int port = 8000;
        std::string mount = "/live";
        std::string user = "source";
        std::string password;
        Protocol protocol = Protocol::icecast;
        StreamEncoder::Kind encoder = StreamEncoder::Kind::vorbis;
        int kbps = 128;
        std::string station;
    };

    struct Options {
        double ring_seconds = 8.0;
        std::chrono::milliseconds interval{20};
        // Time between connection attempts, and the longest one attempt may take.
        std::chrono::milliseconds retry{3000};
        std::chrono::milliseconds connect_timeout{5000};
        // Unsent bytes beyond this many seconds of stream mean the server stopped taking them.
        double stall_seconds = 10.0;
    };

    static constexpr const char* BAD_ENCODER =
        "The stream could not start: the encoder does not take these settings.";

    Streamer();
    explicit Streamer(Options options);
    ~Streamer();
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // Starts the sending thread, which connects on its own. Nothing, or the sentence to say.
    std::optional<std::string> start(Target target, int rate);
    // Audio thread: hands one block of interleaved stereo frames to the sender.
    void push(const float* frames, std::size_t count) noexcept;
    // Closes the connection and ends the thread.
    void stop();
    // The title listeners see from now on.
    void set_title(StreamTitle title);

    bool streaming() const { return _running; }
    bool connected() const { return _connected.load(std::memory_order_acquire); }
    // The thread gave up (the password was refused); its sentence is among the notices.
    bool gave_up() const { return _gave_up.load(std::memory_order_acquire); }
    std::vector<std::string> drain_notices();
    std::uint64_t dropped_frames() const { return _dropped.load(std::memory_order_relaxed); }
    std::uint64_t frames_sent() const { return _sent.load(std::memory_order_relaxed); }
    // Frames the callback handed over so far.
    std::uint64_t frames_taken() const { return _taken.load(std::memory_order_relaxed); }
    int rate() const { return _rate; }
    // "host:port", as the sentences name it.
    static std::string server_name(const Target& target);

  private:
    void _run();
    void _notify(std::string sentence);

    Options _options;
    Target _target;
    int _rate = 44100;
    bool _running = false;
    std::unique_ptr<FrameRing> _ring;
    std::atomic<bool> _armed{false};
    std::atomic<bool> _connected{false};
    std::atomic<bool> _gave_up{false};
    std::atomic<std::uint64_t> _dropped{0};
    std::atomic<std::uint64_t> _sent{0};
    std::atomic<std::uint64_t> _taken{0};

    std::mutex _lock;  // notices, title and the quit flag
    std::condition_variable _wake;
    bool _quit = false;
    std::vector<std::string> _notices;
    StreamTitle _title;
    std::uint64_t _title_version = 0;
    std::thread _thread;
};

}  // namespace quorvel
