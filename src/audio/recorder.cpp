#include "audio/recorder.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#if defined(__linux__)
#include <pthread.h>
#endif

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

Recorder::Recorder() : Recorder(Options{}) {}

Recorder::Recorder(Options options) : _options(std::move(options)) {}

Recorder::~Recorder() {
    if (_running) stop();
}

std::optional<std::string> Recorder::start(const std::filesystem::path& path, Format format,
                                           int rate, int channels) {
    if (_running) stop();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format == Format::flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                                         : (SF_FORMAT_WAV | SF_FORMAT_PCM_24);
#if defined(_WIN32)
    // Windows paths are wide: the narrow call would lose every name outside the code page.
    SNDFILE* file = sf_wchar_open(path.c_str(), SFM_WRITE, &info);
#else
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
#endif
    if (file == nullptr) return "The recording could not start: the file could not be created.";
    // Float to integer conversion clips instead of wrapping round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    _update_header = format == Format::wav;
    _file = file;
    _path = path;
    _rate = rate;
    const auto frames = static_cast<std::size_t>(std::ceil(_options.ring_seconds * rate));
    _ring = std::make_unique<FrameRing>(std::max<std::size_t>(frames, 1), channels);
    _scratch.assign(WRITE_FRAMES * static_cast<std::size_t>(channels), 0.0f);
    _dropped = 0;
    _written = 0;
    _taken = 0;
    _failed = false;
    _told_losing = false;
    {
        std::lock_guard guard(_lock);
        _quit = false;
        _notices.clear();
    }
    _running = true;
    _thread = std::thread([this] { _writer(); });
    _armed.store(true, std::memory_order_release);
    return std::nullopt;
}

void Recorder::push(const float* frames, std::size_t count) noexcept {
    if (!_armed.load(std::memory_order_acquire)) return;
    const std::size_t taken = _ring->write(frames, count);
    _taken.fetch_add(taken, std::memory_order_relaxed);
    if (taken < count) _dropped.fetch_add(count - taken, std::memory_order_relaxed);
}

Recorder::Stopped Recorder::stop() {
    Stopped result;
    if (!_running) return result;
    _armed.store(false, std::memory_order_release);
    {
        std::lock_guard guard(_lock);
        _quit = true;
    }
    _wake.notify_all();
    _thread.join();
    sf_close(as_file(_file));
    _file = nullptr;
    _running = false;
    result.frames = _written.load();
    result.dropped = _dropped.load();
    if (_failed.load()) {
        std::lock_guard guard(_lock);
        for (const auto& n : _notices)
            if (n != LOSING_SOUND) result.problem = n;
    }
    return result;
}

std::vector<std::string> Recorder::drain_notices() {
    std::lock_guard guard(_lock);
    std::vector<std::string> out;
    out.swap(_notices);
    return out;
}

void Recorder::_notify(std::string sentence) {
    std::lock_guard guard(_lock);
    _notices.push_back(std::move(sentence));
}

void Recorder::_fail(std::string sentence) {
    _notify(std::move(sentence));
    _failed.store(true, std::memory_order_release);
}

bool Recorder::_write_ready() {
    // Only what is there now: a producer faster than the disk must not keep the writer from its
    // other duties.
    std::size_t left = _ring->readable();
    while (left > 0) {
        const std::size_t n = _ring->read(_scratch.data(), std::min(left, WRITE_FRAMES));
        left -= n;
        if (_options.before_write) _options.before_write();
        errno = 0;
        const sf_count_t done =
            sf_writef_float(as_file(_file), _scratch.data(), static_cast<sf_count_t>(n));
        const int error = errno;
        if (done > 0) _written.fetch_add(static_cast<std::uint64_t>(done));
        if (done < static_cast<sf_count_t>(n)) {
            std::error_code ec;
            if (disk_full(error)) {
                _fail(DISK_FULL);
            } else if (!std::filesystem::exists(_path, ec)) {
                _fail(FOLDER_GONE);
            } else {
                _fail(WRITE_FAILED);
            }
            return false;
        }
        if (_update_header) sf_command(as_file(_file), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    return true;
}

void Recorder::_writer() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "quorvel-record");
#endif
    auto next_look = std::chrono::steady_clock::now() + PRESENCE_INTERVAL;
    std::unique_lock lock(_lock);
    for (;;) {
        const bool quit = _wake.wait_for(lock, _options.interval, [this] { return _quit; });
        lock.unlock();
        if (!_failed.load()) {
            if (_dropped.load(std::memory_order_relaxed) > 0 && !_told_losing) {
                _told_losing = true;
                _notify(LOSING_SOUND);
            }
            if (_write_ready() && std::chrono::steady_clock::now() >= next_look) {
                next_look = std::chrono::steady_clock::now() + PRESENCE_INTERVAL;
                std::error_code ec;
                if (!std::filesystem::exists(_path, ec)) _fail(FOLDER_GONE);
            }
        } else {
            // Nothing more is written: the ring is emptied so that it does not count as loss.
            while (_ring->read(_scratch.data(), WRITE_FRAMES) > 0) {
            }
        }
        lock.lock();
        if (quit) return;
    }
}

}  // namespace quorvel
