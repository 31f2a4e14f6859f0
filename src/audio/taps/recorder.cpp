#include "audio/taps/recorder.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

namespace quorvel {

namespace {

SNDFILE* as_file(void* file) {
    return static_cast<SNDFILE*>(file);
}

// Frames the writer hands to libsndfile at once.
constexpr std::size_t WRITE_FRAMES = 4096;
// How often the writer makes sure the file is still there (a removed folder leaves the open file
// writable but unreachable, so writes alone would never notice).
constexpr std::chrono::milliseconds PRESENCE_INTERVAL{500};

// The write errors that mean the disk (or the user's share of it) is full. Windows has no quota
// error of its own: a full quota is ENOSPC there.
bool disk_full(int error) {
#if defined(EDQUOT)
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC || error == EFBIG;
}

}  // namespace

struct Recorder::Core {
    Options options;
    std::filesystem::path path;
    Format format = Format::flac;
    int rate = 44100;
    int channels = 2;
    std::unique_ptr<FrameRing> ring;
    std::vector<float> scratch;
    void* file = nullptr;  // SNDFILE*, the writer's
    std::atomic<bool> opened{false};
    std::atomic<bool> failed{false};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> taken{0};
    bool told_losing = false;
    std::mutex lock;  // the notices, and the wait for the file to open
    std::condition_variable open_done;
    bool open_tried = false;
    std::vector<std::string> notices;

    void notify(std::string sentence) {
        std::lock_guard guard(lock);
        notices.push_back(std::move(sentence));
    }
    void fail(std::string sentence) {
        notify(std::move(sentence));
        failed.store(true, std::memory_order_release);
    }

    bool open() {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format == Format::flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                                             : (SF_FORMAT_WAV | SF_FORMAT_PCM_24);
#if defined(_WIN32)
        // Windows paths are wide: the narrow call would lose every name outside the code page.
        SNDFILE* made = sf_wchar_open(path.c_str(), SFM_WRITE, &info);
#else
        SNDFILE* made = sf_open(path.c_str(), SFM_WRITE, &info);
#endif
        if (made != nullptr) {
            // Float to integer conversion clips instead of wrapping round.
            sf_command(made, SFC_SET_CLIPPING, nullptr, SF_TRUE);
            file = made;
            opened.store(true, std::memory_order_release);
        } else {
            fail(NOT_CREATED);
        }
        std::lock_guard guard(lock);
        open_tried = true;
        open_done.notify_all();
        return made != nullptr;
    }

    // Writes what the ring holds; false when writing failed.
    bool write_ready() {
        // Only what is there now: a producer faster than the disk must not keep the writer from
        // its other duties.
        std::size_t left = ring->readable();
        while (left > 0) {
            const std::size_t n = ring->read(scratch.data(), std::min(left, WRITE_FRAMES));
            left -= n;
            if (options.before_write) options.before_write();
            errno = 0;
            const sf_count_t done =
                sf_writef_float(as_file(file), scratch.data(), static_cast<sf_count_t>(n));
            const int error = errno;
            if (done > 0) written.fetch_add(static_cast<std::uint64_t>(done));
            if (done < static_cast<sf_count_t>(n)) {
                std::error_code ec;
                if (disk_full(error)) {
                    fail(DISK_FULL);
                } else if (!std::filesystem::exists(path, ec)) {
                    fail(FOLDER_GONE);
                } else {
                    fail(WRITE_FAILED);
                }
                return false;
            }
            if (format == Format::wav) sf_command(as_file(file), SFC_UPDATE_HEADER_NOW, nullptr, 0);
        }
        return true;
    }

    void run(Worker::Control& control) {
        if (!open()) return;
        auto next_look = std::chrono::steady_clock::now() + PRESENCE_INTERVAL;
        for (;;) {
            const bool quit = control.wait(options.interval);
            if (!failed.load()) {
                if (dropped.load(std::memory_order_relaxed) > 0 && !told_losing) {
                    told_losing = true;
                    notify(LOSING_SOUND);
                }
                if (write_ready() && std::chrono::steady_clock::now() >= next_look) {
                    next_look = std::chrono::steady_clock::now() + PRESENCE_INTERVAL;
                    std::error_code ec;
                    if (!std::filesystem::exists(path, ec)) fail(FOLDER_GONE);
                }
            } else {
                // Nothing more is written: the ring is emptied so that it does not count as loss.
                while (ring->read(scratch.data(), WRITE_FRAMES) > 0) {
                }
            }
            if (quit) break;
        }
        sf_close(as_file(file));
        file = nullptr;
    }
};

Recorder::Recorder() : Recorder(Options{}) {}

Recorder::Recorder(Options options) : _options(std::move(options)) {}

Recorder::~Recorder() {
    if (_running) stop();
}

std::optional<std::string> Recorder::start(const std::filesystem::path& path, Format format,
                                           int rate, int channels) {
    if (_running) stop();
    auto core = std::make_shared<Core>();
    core->options = _options;
    core->path = path;
    core->format = format;
    core->rate = rate;
    core->channels = channels;
    const auto frames = static_cast<std::size_t>(std::ceil(_options.ring_seconds * rate));
    core->ring = std::make_unique<FrameRing>(std::max<std::size_t>(frames, 1), channels);
    core->scratch.assign(WRITE_FRAMES * static_cast<std::size_t>(channels), 0.0f);
    _core = core;
    _path = path;
    _rate = rate;
    // Sound is taken from now on; the ring holds it while the writer makes the file, so the
    // recording starts at the press, not when a slow disk has answered.
    _live.store(core.get(), std::memory_order_release);
    _writer.start("quorvel-record", [core](Worker::Control& control) { core->run(control); });
    {
        // A healthy disk makes the file at once; a stalled one is not waited for.
        std::unique_lock lock(core->lock);
        core->open_done.wait_for(lock, _options.open_wait, [&] { return core->open_tried; });
    }
    if (core->failed.load()) {
        _live.store(nullptr, std::memory_order_release);
        _writer.stop();
        core->notices.clear();
        return std::string(NOT_CREATED);
    }
    _running = true;
    return std::nullopt;
}

void Recorder::push(const float* frames, std::size_t count) noexcept {
    Core* core = _live.load(std::memory_order_acquire);
    if (core == nullptr) return;
    const std::size_t taken = core->ring->write(frames, count);
    core->taken.fetch_add(taken, std::memory_order_relaxed);
    if (taken < count) core->dropped.fetch_add(count - taken, std::memory_order_relaxed);
}

Recorder::Stopped Recorder::stop() {
    Stopped result;
    if (!_running) return result;
    _live.store(nullptr, std::memory_order_release);
    const bool closed = _writer.stop(_options.close_deadline);
    _running = false;
    result.frames = _core->written.load();
    result.dropped = _core->dropped.load();
    if (!closed) {
        result.problem = NOT_CLOSED;
        return result;
    }
    if (_core->failed.load()) {
        std::lock_guard guard(_core->lock);
        for (const auto& n : _core->notices)
            if (n != LOSING_SOUND) result.problem = n;
    }
    return result;
}

bool Recorder::opened() const {
    return _core && _core->opened.load(std::memory_order_acquire);
}

bool Recorder::failed() const {
    return _core && _core->failed.load(std::memory_order_acquire);
}

std::uint64_t Recorder::dropped_frames() const {
    return _core ? _core->dropped.load(std::memory_order_relaxed) : 0;
}

std::uint64_t Recorder::frames_written() const {
    return _core ? _core->written.load(std::memory_order_relaxed) : 0;
}

std::uint64_t Recorder::frames_taken() const {
    return _core ? _core->taken.load(std::memory_order_relaxed) : 0;
}

std::vector<std::string> Recorder::drain_notices() {
    std::vector<std::string> out;
    if (!_core) return out;
    std::lock_guard guard(_core->lock);
    out.swap(_core->notices);
    return out;
}

}  // namespace quorvel
