#pragma once
// A private JACK server for one test (dummy driver, no sound hardware) and a JACK client that
// captures what another client's output ports carry.
#include <jack/jack.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "eventually.h"

namespace quorvel::test {

// Starts `jackd --no-realtime -d dummy -r 44100 -p 256 -C 2 -P 2` under a server name of its own
// (set in JACK_DEFAULT_SERVER of this process, so PortAudio, the ALSA "jack" device and the
// capture client all find it, and parallel runs never meet). Its output goes to `log_file`.
// JACK registers at most eight servers per machine and reclaims a dead server's entry only for
// its own name, so servers take one of a few named seats, each held by a file lock for the
// server's life: however many tests run at once, a seat is waited for, never a ninth server
// refused, and a server killed outright leaves nothing its seat's next user cannot reclaim.
class JackTestServer {
  public:
    explicit JackTestServer(std::filesystem::path log_file);
    ~JackTestServer();
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    // Spawns the server and waits until jack_lsp answers; false on time-out.
    bool start(std::chrono::seconds timeout = std::chrono::seconds(30));
    void stop();
    const std::string& name() const { return _name; }
    const std::filesystem::path& log_file() const { return _log; }

    // A server name nobody else uses; also set into JACK_DEFAULT_SERVER.
    static std::string claim_unique_name();

  private:
    std::filesystem::path _log;
    int _seat_lock = -1;
    std::string _name;
    pid_t _pid = -1;
};

// Two input ports fed from the first two output ports that match a pattern; counts blocks and
// finds the first non-zero sample after `arm`.
class JackCapture {
  public:
    explicit JackCapture(const std::string& name);
    ~JackCapture();
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    bool ok() const { return _client != nullptr; }
    // Waits for output ports matching `port_pattern` (a JACK port regular expression) to appear
    // and connects the first two; false on time-out.
    bool connect_from(const std::string& port_pattern, std::chrono::seconds timeout);
    // Every output port of the server, for failure messages.
    std::string output_ports() const;
    // The full name of the first source port connected.
    const std::string& source_port() const { return _source; }

    // Notes the server's frame time now; the next non-zero sample is measured from it.
    void arm();
    // Nothing until the sound came, nor when the frame clock disagrees with the cycles counted:
    // the server only estimates its clock between cycles, and a server running late makes that
    // estimate run ahead (a sound found "before" the key).
    std::optional<long> frames_to_first_sound() const;
    // Server cycles that began after `arm` before the one that carried the first sound (0: the
    // sound came in the first cycle after the call). Unlike the frame clock, which the server only
    // estimates between cycles, this count holds even when a busy machine runs the server late.
    std::optional<long> cycles_to_first_sound() const;
    std::uint64_t cycles() const { return _cycles.load(); }
    // Cycles the server reported as late or lost; a measurement across one is not a measurement.
    std::uint64_t xruns() const { return _xruns.load(); }
    std::uint64_t sounding_cycles() const { return _sounding.load(); }
    // Cycles in which both channels carried sound.
    std::uint64_t both_sounding_cycles() const { return _both.load(); }
    float peak() const { return _peak.load(); }
    // The peak of one channel (0 left, 1 right) since the last reset.
    float channel_peak(int channel) const { return _channel_peak[channel].load(); }
    // Cycles in which one channel (0 left, 1 right) carried sound, and the number of the last of
    // them (cycles count from 1, as `cycles` does; 0 while the channel has been silent).
    std::uint64_t channel_sounding_cycles(int channel) const {
        return _channel_sounding[channel].load();
    }
    std::uint64_t last_sounding_cycle(int channel) const { return _channel_last[channel].load(); }
    // Keeps the next `frames` samples of one channel (0 left, 1 right) from its first sounding
    // sample on, for a test that looks at the waveform (its pitch). Call once, before that sound
    // comes.
    void record(std::size_t frames, int channel = 0);
    // The recording once it is complete, else nothing.
    std::optional<std::vector<float>> recording() const;
    // Keeps the peak of each channel in each of the next `cycles` server cycles, for a test that
    // follows two sounds over time. Call before the sound comes.
    struct CyclePeaks {
        float left = 0.0f;
        float right = 0.0f;
    };
    void log_peaks(std::size_t cycles);
    // The cycles logged so far, oldest first.
    std::vector<CyclePeaks> peak_log() const;
    void reset_peak() {
        _peak = 0.0f;
        _channel_peak[0] = 0.0f;
        _channel_peak[1] = 0.0f;
    }

  private:
    static int process(jack_nframes_t frames, void* self);
    static int xrun(void* self);

    jack_client_t* _client = nullptr;
    jack_port_t* _ports[2] = {nullptr, nullptr};
    std::string _source;
    std::atomic<bool> _armed{false};
    std::atomic<jack_nframes_t> _armed_at{0};
    std::atomic<bool> _found{false};
    std::atomic<jack_nframes_t> _first{0};
    std::atomic<std::uint64_t> _armed_cycle{0};
    std::atomic<std::uint64_t> _first_cycle{0};
    std::atomic<jack_nframes_t> _first_period{0};
    std::atomic<std::uint64_t> _cycles{0};
    std::atomic<std::uint64_t> _xruns{0};
    std::atomic<std::uint64_t> _sounding{0};
    std::atomic<std::uint64_t> _both{0};
    std::atomic<float> _peak{0.0f};
    std::atomic<float> _channel_peak[2] = {0.0f, 0.0f};
    std::atomic<std::uint64_t> _channel_sounding[2] = {0, 0};
    std::atomic<std::uint64_t> _channel_last[2] = {0, 0};
    std::vector<float> _recording;  // sized by `record` before the process thread may write it
    std::atomic<bool> _recording_on{false};
    int _recording_channel = 0;  // set by `record` before the process thread may read it
    std::atomic<std::size_t> _recorded{0};
    std::vector<CyclePeaks> _peak_log;  // sized by `log_peaks` before the process thread writes
    std::atomic<bool> _peak_log_on{false};
    std::atomic<std::size_t> _peaks_logged{0};
};

// A JACK client with one output port playing a sine tone into the input ports of another client.
class JackToneSource {
  public:
    JackToneSource(const std::string& name, float amplitude, double frequency);
    ~JackToneSource();
    JackToneSource(const JackToneSource&) = delete;
    JackToneSource& operator=(const JackToneSource&) = delete;

    bool ok() const { return _client != nullptr; }
    // Waits for input ports matching `port_pattern` and connects the tone to each; false on
    // time-out.
    bool connect_to(const std::string& port_pattern, std::chrono::seconds timeout);
    // Every input port of the server, for failure messages.
    std::string input_ports() const;
    // Stops feeding the tone (the port then carries silence).
    void mute() { _muted = true; }

  private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* _client = nullptr;
    jack_port_t* _port = nullptr;
    float _amplitude;
    double _frequency;
    double _rate = 44100.0;
    std::uint64_t _sample = 0;  // process thread only
    std::atomic<bool> _muted{false};
};

}  // namespace quorvel::test
