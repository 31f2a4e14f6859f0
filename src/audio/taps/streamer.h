#pragma once
// Streamer: sends what the audience hears to an Icecast or Shoutcast server while the show goes
// on. The callback copies each block into a ring (as for the recorder); a named thread
// ("quorvel-stream") encodes what is there and sends it through libshout. A second thread
// ("quorvel-titles") reads each track's tags and, for MP3, sends the title to the server beside
// the stream (with a time-out), so that neither a stalled share nor a server that never answers
// holds up the sound. Connecting and sending are non-blocking; `stop` waits a bounded time for
// both threads and leaves one still stuck (a host-name look-up, a tag read) to end on its own.
//
// A broken connection is retried every `retry` while the ring keeps being emptied (the sound of
// the gap is dropped, not queued). Each reconnection starts a fresh stream with its headers.
// The now-playing title is sent when it changes and again on every reconnection.
//
// Thread use:
// - UI thread: start, stop, set_title, set_track, drain_notices, streaming, connected.
// - Audio thread: push (never allocates, frees, waits or touches a socket).
// - The sending thread is the streamer's own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/dsp/frame_ring.h"
#include "audio/roles/taps.h"
#include "audio/taps/stream_encoder.h"
#include "core/worker.h"

namespace quorvel {

class Streamer final : public OutputTap {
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
        // TLS from the first byte (the server's TLS port), the certificate checked against the
        // system's authorities and the host name.
        bool tls = false;
    };

    struct Options {
        double ring_seconds = 8.0;
        std::chrono::milliseconds interval{20};
        // Time between connection attempts, and the longest one attempt may take.
        std::chrono::milliseconds retry{3000};
        std::chrono::milliseconds connect_timeout{5000};
        // Unsent bytes beyond this many seconds of stream mean the server stopped taking them.
        double stall_seconds = 10.0;
        // The longest a title sent beside the stream may take.
        std::chrono::milliseconds title_timeout{5000};
        // How long stop waits for each thread.
        std::chrono::milliseconds stop_deadline{2000};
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
    // The engine hands it every block of the main output while attached.
    void take(const float* frames, std::size_t count) noexcept override { push(frames, count); }
    // Closes the connection and ends the threads, waiting at most `stop_deadline` for each;
    // false when one was still stuck and was left to end on its own.
    bool stop();
    // The title listeners see from now on.
    void set_title(StreamTitle title);
    // The title of the track at `path` (its artist and title from its tags, else `name`), read
    // on the titles thread.
    void set_track(const std::filesystem::path& path, const std::string& name);

    bool streaming() const { return _running; }
    bool connected() const;
    // The thread gave up (the password was refused); its sentence is among the notices.
    bool gave_up() const;
    std::vector<std::string> drain_notices();
    std::uint64_t dropped_frames() const;
    std::uint64_t frames_sent() const;
    // Frames the callback handed over so far.
    std::uint64_t frames_taken() const;
    // Titles the server was sent beside the stream (MP3).
    std::uint64_t side_titles_sent() const;
    int rate() const { return _rate; }
    // "host:port", as the sentences name it.
    static std::string server_name(const Target& target);

  private:
    // Everything the threads use, shared with them: a thread left stuck never reaches into a
    // streamer that is gone.
    struct Core;

    Options _options;
    int _rate = 44100;
    bool _running = false;
    std::shared_ptr<Core> _core;
    std::atomic<Core*> _live{nullptr};  // what the callback pushes into; null while disarmed
    Worker _sender;
    Worker _titles;
};

}  // namespace quorvel
