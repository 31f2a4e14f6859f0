/*
 * Runs a JACK server as a child process and attaches in-process JACK clients to it, one that
 * measures sound and one that plays a tone. The server's name travels through the process
 * environment, so the server object has to be constructed and started before a client is opened.
 * Setup steps that may need time are polled with eventually, and failure is reported through
 * return values or a null client. Once a client is active, its static process callback runs on a
 * JACK thread and shares state with the test thread through atomics and flag-guarded vectors.
 */
#include "jack_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

extern char** environ;

namespace quorvel::test {

namespace {

// Names of the ports of `flags` whose names match `pattern` (every port when it is null).
std::vector<std::string> list_ports(jack_client_t* client, const char* pattern,
                                    unsigned long flags) {
    std::vector<std::string> names;
    // The audio type filter applies only together with a pattern; a null pattern also lists ports
    // of other types, such as MIDI.
    const char** ports =
        jack_get_ports(client, pattern, pattern ? JACK_DEFAULT_AUDIO_TYPE : nullptr, flags);
    // JACK returns null rather than an empty array when nothing matches, so this is the ordinary
    // empty result.
    if (!ports) return names;
    for (int i = 0; ports[i]; ++i) names.push_back(ports[i]);
    // The array belongs to the caller and must go back through jack_free; the names have been
    // copied into strings by now.
    jack_free(ports);
    return names;
}

// A busy server refuses a new client while it still drops one that just closed (another client of
// this process, or the engine's own on a restart); ask again for a while.
jack_client_t* open_client(const std::string& name) {
    jack_client_t* client = nullptr;
    eventually(
        [&] {
            jack_status_t status;
            // JackNoStartServer keeps the library from launching a server by itself, which would
            // run outside JackTestServer's control. After ten seconds of refusals the result is
            // null, and the constructors turn that into ok() being false.
            client = jack_client_open(name.c_str(), JackNoStartServer, &status);
            return client != nullptr;
        },
        std::chrono::seconds(10));
    return client;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += n + " ";
    return text;
}

// Runs a program with its output sent to `output` (or /dev/null); returns its exit status or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps what earlier runs wrote to the same file. Descriptor 2 is then duplicated
    // from 1, so both streams share one file position and stay in order.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, and pid is not to be relied
    // on after a failure, so it is put back to -1. Passing environ hands JACK_DEFAULT_SERVER on to
    // the child.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the program ends. A failed spawn, a failed wait and death by a signal all give -1,
// so a result of 0 means a normal, successful exit.
int run(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args, "/dev/null");
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stays below JACK's limit of eight servers per machine, which leaves entries for servers started
// outside the seats.
constexpr int kSeats = 4;

// Waits for a free seat; returns its lock's descriptor and sets `name` to the seat's server name.
int take_seat(std::string& name) {
    const std::string prefix = "/tmp/quorvel-e2e-jack-" + std::to_string(getuid()) + "-";
    int fd = -1;
    eventually(
        [&] {
            for (int seat = 0; seat < kSeats; ++seat) {
                const std::string path = prefix + std::to_string(seat) + ".lock";
                const int candidate = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (candidate < 0) continue;
                // LOCK_NB makes a taken seat fail at once, so the loop can try the next one
                // instead of queueing behind a single holder.
                if (flock(candidate, LOCK_EX | LOCK_NB) == 0) {
                    // The descriptor stays open on purpose: the lock lasts as long as it does.
                    // O_CLOEXEC above keeps started programs from inheriting it and holding the
                    // seat after this process is gone.
                    fd = candidate;
                    name = "quorvel-e2e-" + std::to_string(seat);
                    return true;
                }
                close(candidate);
            }
            return false;
        },
        std::chrono::minutes(9));
    return fd;
}

// Like spawn, but the server ends with the thread that started it, so a test that dies never
// leaves a server holding its seat.
pid_t spawn_server(const std::vector<std::string>& args, const std::string& output) {
    // The argument array is built before the fork, because allocating in the child could deadlock
    // on a heap lock that another thread held at that moment.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here on: the test may run other threads.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal will ever come. The changed
    // parent pid reveals that case, and the child quits instead of running on unowned.
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(argv[0], argv.data());
    // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which must not run or be flushed twice.
    _exit(127);
}

}  // namespace

std::string JackTestServer::claim_unique_name() {
    std::random_device rd;
    const std::string name =
        "quorvel-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd() % 1000000);
    // Changes the environment of the whole process, so clients opened and programs started later
    // use this name.
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    // The server must not wait for a desktop session to hand over a sound card.
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    return name;
}

JackTestServer::JackTestServer(std::filesystem::path log_file) : _log(std::move(log_file)) {
    _seat_lock = take_seat(_name);
    if (_seat_lock < 0) _name = claim_unique_name();  // no seat came free: try without one
    // The jackd command line in start carries no server name; the server learns it from this
    // variable, which therefore has to be set before start.
    setenv("JACK_DEFAULT_SERVER", _name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
}

// The server is stopped before the lock is released; otherwise another process could take the seat
// while the old server still runs under its name.
JackTestServer::~JackTestServer() {
    stop();
    if (_seat_lock >= 0) close(_seat_lock);
}

// At 44100 Hz a period of 256 frames makes one server cycle about 5.8 ms. After a time-out the
// server is still running and _pid is kept, so stop or the destructor can end it.
bool JackTestServer::start(std::chrono::seconds timeout) {
    _pid = spawn_server(
        {"jackd", "--no-realtime", "-d", "dummy", "-r", "44100", "-p", "256", "-C", "2", "-P", "2"},
        _log.string());
    if (_pid < 0) return false;
    return eventually(
               [&] {
                   int status = 0;
                   // WNOHANG only looks. Returning true for a dead server ends the polling early,
                   // and the check of _pid after the wait turns that into a failure.
                   if (waitpid(_pid, &status, WNOHANG) == _pid) {  // the server died
                       _pid = -1;
                       return true;
                   }
                   return run({"jack_lsp"}) == 0;
               },
               timeout) &&
           _pid > 0;
}

void JackTestServer::stop() {
    // Besides skipping a server that is not running, this keeps kill away from pid 0 or -1, which
    // would signal a whole process group or every process the user may signal.
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    int status = 0;
    // The same waitpid call detects the end and reaps the child, so no zombie remains. A server
    // that ignores SIGTERM for ten seconds is killed, and the wait after that may block.
    const bool ended = eventually([&] { return waitpid(_pid, &status, WNOHANG) == _pid; },
                                  std::chrono::seconds(10));
    if (!ended) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
    }
    _pid = -1;
}

JackCapture::JackCapture(const std::string& name) {
    _client = open_client(name);
    if (!_client) return;
    _ports[0] = jack_port_register(_client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    _ports[1] = jack_port_register(_client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // The callbacks are set before jack_activate, as JACK requires, and the ports exist by then
    // because process reads both from its first cycle on.
    jack_set_process_callback(_client, &JackCapture::process, this);
    jack_set_xrun_callback(_client, &JackCapture::xrun, this);
    if (!_ports[0] || !_ports[1] || jack_activate(_client) != 0) {
        jack_client_close(_client);
        _client = nullptr;
    }
}

JackCapture::~JackCapture() {
    if (_client) {
        // Deactivating stops the process callback before the client, and then this object's
        // buffers, go away.
        jack_deactivate(_client);
        jack_client_close(_client);
    }
}

bool JackCapture::connect_from(const std::string& pattern, std::chrono::seconds timeout) {
    if (!_client) return false;
    // A client's ports are listed as soon as it registers them, but they can only be connected
    // once it is active: keep trying both until the time-out.
    std::array<bool, 2> connected{false, false};
    eventually(
        [&] {
            const std::vector<std::string> sources =
                list_ports(_client, pattern.c_str(), JackPortIsOutput);
            // Sources may appear one at a time; nothing is connected until two are listed, so a
            // pair is never taken from half a registration.
            if (sources.size() < 2) return false;
            _source = sources[0];
            for (std::size_t i = 0; i < 2; ++i) {
                if (connected[i]) continue;
                const int result =
                    jack_connect(_client, sources[i].c_str(), jack_port_name(_ports[i]));
                // EEXIST means the two ports are already connected, which is the wanted state. A
                // side that succeeded is not tried again in later rounds.
                connected[i] = result == 0 || result == EEXIST;
            }
            return connected[0] && connected[1];
        },
        timeout);
    return connected[0] && connected[1];
}

std::string JackCapture::output_ports() const {
    if (!_client) return {};
    return joined(list_ports(_client, nullptr, JackPortIsOutput));
}

// Takes two reference points, the number of completed cycles and the frame clock, one for each way
// of measuring. Clearing _found lets process latch a new first sound, so a further call starts a
// new measurement.
void JackCapture::arm() {
    _found = false;
    _armed_cycle = _cycles.load();
    _armed_at = jack_frame_time(_client);
    _armed = true;
}

std::optional<long> JackCapture::frames_to_first_sound() const {
    const auto cycles = cycles_to_first_sound();
    if (!cycles) return std::nullopt;
    // Frame times are 32-bit and wrap; the difference is small.
    const long frames = static_cast<std::int32_t>(_first.load() - _armed_at.load());
    // Sound in the c-th cycle after the call starts c to c + 2 periods after it (less one period
    // when the call fell inside a running cycle); outside that the clock estimate is off.
    const long period = static_cast<long>(_first_period.load());
    // With a period of 256 and a cycle count of 2, only 257 to 1023 frames are accepted. With a
    // count of 0 the lower bound is negative, so the test for frames <= 0 decides and 1 to 511
    // pass.
    if (frames <= 0 || frames <= (*cycles - 1) * period || frames >= (*cycles + 2) * period) {
        return std::nullopt;
    }
    return frames;
}

std::optional<long> JackCapture::cycles_to_first_sound() const {
    if (!_found) return std::nullopt;
    // A cycle already running at the call counts as the first one after it.
    const auto first = _first_cycle.load();
    const auto armed = _armed_cycle.load();
    // With 10 cycles completed at the call, sound in cycle 11 gives 0 and in cycle 13 gives 2. The
    // comparison keeps the unsigned subtraction from wrapping.
    return first > armed ? static_cast<long>(first - armed - 1) : 0L;
}

int JackCapture::xrun(void* self) {
    ++static_cast<JackCapture*>(self)->_xruns;
    return 0;
}

// The buffer is allocated here so the process thread never has to. The release store of the flag
// comes last and pairs with the acquire load in process, which then sees the sized buffer and the
// channel. A second call would resize a buffer that process may be writing.
void JackCapture::record(std::size_t frames, int channel) {
    _recording.assign(frames, 0.0f);
    _recording_channel = channel == 1 ? 1 : 0;
    _recorded.store(0);
    _recording_on.store(true, std::memory_order_release);
}

// The copy is made only when the buffer is full; process stops writing at that point, so the
// samples no longer change.
std::optional<std::vector<float>> JackCapture::recording() const {
    if (!_recording_on.load(std::memory_order_acquire) ||
        _recorded.load(std::memory_order_acquire) < _recording.size()) {
        return std::nullopt;
    }
    return _recording;
}

// The flag goes off first and on last, so process starts a log only after the vector has its size
// and the counter is back at zero.
void JackCapture::log_peaks(std::size_t cycles) {
    _peak_log_on.store(false);
    _peak_log.assign(cycles, CyclePeaks{});
    _peaks_logged.store(0);
    _peak_log_on.store(true, std::memory_order_release);
}

std::vector<JackCapture::CyclePeaks> JackCapture::peak_log() const {
    if (!_peak_log_on.load(std::memory_order_acquire)) return {};
    // Entries below this count are finished and not written again, so they can be copied while
    // process adds later ones.
    const std::size_t n = _peaks_logged.load(std::memory_order_acquire);
    return std::vector<CyclePeaks>(_peak_log.begin(),
                                   _peak_log.begin() + static_cast<std::ptrdiff_t>(n));
}

// Called by JACK once per cycle on its own thread, where blocking or allocating would risk an
// xrun; it therefore writes only to atomics and presized vectors.
int JackCapture::process(jack_nframes_t frames, void* self_ptr) {
    auto* self = static_cast<JackCapture*>(self_ptr);
    const auto* left = static_cast<const float*>(jack_port_get_buffer(self->_ports[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(self->_ports[1], frames));
    std::optional<jack_nframes_t> first;
    float peak = self->_peak.load(std::memory_order_relaxed);
    float peak_left = self->_channel_peak[0].load(std::memory_order_relaxed);
    float peak_right = self->_channel_peak[1].load(std::memory_order_relaxed);
    bool left_sounds = false;
    bool right_sounds = false;
    for (jack_nframes_t k = 0; k < frames; ++k) {
        const float l = std::fabs(left[k]);
        const float r = std::fabs(right[k]);
        const float a = std::max(l, r);
        // Silence means samples of exactly zero; any other value, however faint, counts as sound.
        if (a > 0.0f && !first) first = k;
        left_sounds = left_sounds || l > 0.0f;
        right_sounds = right_sounds || r > 0.0f;
        peak = std::max(peak, a);
        peak_left = std::max(peak_left, l);
        peak_right = std::max(peak_right, r);
    }
    if (self->_peak_log_on.load(std::memory_order_acquire)) {
        const std::size_t n = self->_peaks_logged.load(std::memory_order_relaxed);
        // A full log ignores further cycles and keeps the oldest ones.
        if (n < self->_peak_log.size()) {
            float l = 0.0f;
            float r = 0.0f;
            for (jack_nframes_t k = 0; k < frames; ++k) {
                l = std::max(l, std::fabs(left[k]));
                r = std::max(r, std::fabs(right[k]));
            }
            self->_peak_log[n] = CyclePeaks{l, r};
            self->_peaks_logged.store(n + 1, std::memory_order_release);
        }
    }
    if (self->_recording_on.load(std::memory_order_acquire)) {
        std::size_t n = self->_recorded.load(std::memory_order_relaxed);
        const float* kept = self->_recording_channel == 1 ? right : left;
        for (jack_nframes_t k = 0; k < frames && n < self->_recording.size(); ++k) {
            // Only leading zeros are dropped: 0, 0, 0.2, 0, -0.1 is kept as 0.2, 0, -0.1. Once a
            // sample is stored, n is above zero and later zeros stay, so the timing within the
            // waveform is preserved.
            if (n == 0 && kept[k] == 0.0f) continue;  // not begun yet
            self->_recording[n++] = kept[k];
        }
        self->_recorded.store(n, std::memory_order_release);
    }
    self->_peak.store(peak, std::memory_order_relaxed);
    self->_channel_peak[0].store(peak_left, std::memory_order_relaxed);
    self->_channel_peak[1].store(peak_right, std::memory_order_relaxed);
    if (left_sounds && right_sounds) ++self->_both;
    // _cycles counts finished cycles, so the running one has the next number; that leaves 0 free
    // to mean a channel that never sounded.
    const std::uint64_t cycle = self->_cycles.load() + 1;
    const bool sounds[2] = {left_sounds, right_sounds};
    for (int c = 0; c < 2; ++c) {
        if (!sounds[c]) continue;
        ++self->_channel_sounding[c];
        self->_channel_last[c] = cycle;
    }
    if (first) {
        ++self->_sounding;
        if (self->_armed && !self->_found) {
            // The last frame time is the start of this cycle, to which the offset of the sample is
            // added: a cycle starting at 51200 with its first sound at index 40 gives 51240.
            self->_first = jack_last_frame_time(self->_client) + *first;
            self->_first_cycle = self->_cycles.load() + 1;
            self->_first_period = frames;
            // Set after the three values above, because the readers check _found before they use
            // them.
            self->_found = true;
        }
    }
    // Counted last, so a thread that sees the new number also finds this cycle's results stored.
    ++self->_cycles;
    return 0;
}

JackToneSource::JackToneSource(const std::string& name, float amplitude, double frequency)
    : _amplitude(amplitude), _frequency(frequency) {
    _client = open_client(name);
    if (!_client) return;
    // Read before activation, since process divides by it.
    _rate = static_cast<double>(jack_get_sample_rate(_client));
    _port = jack_port_register(_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(_client, &JackToneSource::process, this);
    if (!_port || jack_activate(_client) != 0) {
        jack_client_close(_client);
        _client = nullptr;
    }
}

JackToneSource::~JackToneSource() {
    if (_client) {
        jack_deactivate(_client);
        jack_client_close(_client);
    }
}

bool JackToneSource::connect_to(const std::string& pattern, std::chrono::seconds timeout) {
    if (!_client) return false;
    std::vector<std::string> targets;
    eventually(
        [&] {
            targets = list_ports(_client, pattern.c_str(), JackPortIsInput);
            return !targets.empty();
        },
        timeout);
    if (targets.empty()) return false;
    for (const std::string& target : targets) {
        // One refusal ends the attempt without a retry, and an existing connection counts as a
        // refusal here; targets connected earlier in the loop stay connected.
        if (jack_connect(_client, jack_port_name(_port), target.c_str()) != 0) return false;
    }
    return true;
}

std::string JackToneSource::input_ports() const {
    if (!_client) return {};
    return joined(list_ports(_client, nullptr, JackPortIsInput));
}

int JackToneSource::process(jack_nframes_t frames, void* self_ptr) {
    auto* self = static_cast<JackToneSource*>(self_ptr);
    auto* out = static_cast<float*>(jack_port_get_buffer(self->_port, frames));
    const bool muted = self->_muted.load(std::memory_order_relaxed);
    for (jack_nframes_t k = 0; k < frames; ++k) {
        // _sample runs on across cycles, so the sine has no jump at a period boundary, and it
        // advances while muted too. At 441 Hz and a rate of 44100 one wave takes 100 samples, with
        // its crest at sample 25.
        const double phase =
            2.0 * M_PI * self->_frequency * static_cast<double>(self->_sample++) / self->_rate;
        out[k] = muted ? 0.0f : self->_amplitude * static_cast<float>(std::sin(phase));
    }
    return 0;
}

}  // namespace quorvel::test
