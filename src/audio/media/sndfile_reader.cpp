#include "audio/media/sndfile_reader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorvel {

// The open file, read by offset so that its position is libsndfile's alone.
struct SndfileReader::Source {
    std::filesystem::path path;
    int fd = -1;
    sf_count_t length = 0;
    sf_count_t position = 0;
    // Set while libsndfile opens the file on this thread: the open lock it holds, let go around
    // each read so that a slow disk holds up nobody else's open.
    std::unique_lock<std::mutex>* opening = nullptr;
    bool header_read = false;
    std::optional<std::string> io_error;  // why the last read failed, in libsndfile's words

    ~Source() {
#if defined(_WIN32)
        if (fd >= 0) _close(fd);
#else
        if (fd >= 0) ::close(fd);
#endif
    }

    static std::string system_error(int code) {
        return "System error : " + std::generic_category().message(code) + ".";
    }

    // Opens the file; false with libsndfile's sentence for what went wrong.
    bool open(std::string& error) {
#if defined(_WIN32)
        fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
        struct _stat64 info {};
        const bool stat_ok = fd >= 0 && _fstat64(fd, &info) == 0;
#else
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        const bool stat_ok = fd >= 0 && ::fstat(fd, &info) == 0;
#endif
        if (!stat_ok) {
            error = system_error(errno);
            return false;
        }
        length = static_cast<sf_count_t>(info.st_size);
        return true;
    }

    // Reads up to `count` bytes at `offset`; negative on an error.
    std::int64_t read_at(char* into, std::int64_t count, std::int64_t offset) const {
#if defined(_WIN32)
        if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
        constexpr std::int64_t most = 1 << 30;
        return _read(fd, into, static_cast<unsigned>(count < most ? count : most));
#else
        return ::pread(fd, into, static_cast<std::size_t>(count), static_cast<off_t>(offset));
#endif
    }

    sf_count_t read(void* into, sf_count_t count) {
        if (count <= 0) return 0;
        std::unique_lock<std::mutex>* const held = opening;
        if (held) {
            held->unlock();
            if (!header_read) {
                header_read = true;
                note_file_access(FileAccess::open, path);
            }
        }
        sf_count_t done = 0;
        while (done < count) {
            const std::int64_t got =
                read_at(static_cast<char*>(into) + done, count - done, position + done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) io_error = system_error(errno);
            if (got <= 0) break;
            done += got;
        }
        position += done;
        if (held) held->lock();
        return done;
    }

    sf_count_t seek(sf_count_t offset, int whence) {
        sf_count_t base = 0;
        if (whence == SEEK_CUR) base = position;
        if (whence == SEEK_END) base = length;
        if (base + offset < 0) return -1;
        position = base + offset;
        return position;
    }
};

namespace {

SNDFILE* as_file(void* file) {
    return static_cast<SNDFILE*>(file);
}

SndfileReader::Source& source_of(void* user) {
    return *static_cast<SndfileReader::Source*>(user);
}

sf_count_t source_length(void* user) {
    return source_of(user).length;
}

sf_count_t source_seek(sf_count_t offset, int whence, void* user) {
    return source_of(user).seek(offset, whence);
}

sf_count_t source_read(void* into, sf_count_t count, void* user) {
    return source_of(user).read(into, count);
}

sf_count_t source_tell(void* user) {
    return source_of(user).position;
}

}  // namespace

std::unique_ptr<SndfileReader> SndfileReader::open(const std::filesystem::path& path,
                                                   std::string& error) {
    auto source = std::make_unique<Source>();
    source->path = path;
    if (!source->open(error)) return nullptr;

    SF_VIRTUAL_IO io{};
    io.get_filelen = source_length;
    io.seek = source_seek;
    io.read = source_read;
    io.tell = source_tell;
    SF_INFO info{};
    // A failed open leaves its message in libsndfile's one global buffer, and every open clears
    // it first: from the start of an open to the reading of its message no other open may run,
    // except while this one waits for the disk.
    static std::mutex open_lock;
    std::unique_lock hold(open_lock);
    source->opening = &hold;
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, source.get());
    source->opening = nullptr;
    if (file == nullptr) {
        // A read that failed says more than the format libsndfile could not make out.
        error = source->io_error.value_or(sf_strerror(nullptr));
        return nullptr;
    }
    hold.unlock();
    std::unique_ptr<SndfileReader> reader(new SndfileReader());
    reader->_source = std::move(source);
    reader->_file = file;
    reader->_channels = info.channels;
    reader->_rate = info.samplerate;
    reader->_frames = static_cast<std::int64_t>(info.frames);
    return reader;
}

SndfileReader::~SndfileReader() {
    if (_file != nullptr) sf_close(as_file(_file));
}

bool SndfileReader::seek(std::int64_t frame) {
    if (sf_seek(as_file(_file), static_cast<sf_count_t>(frame), SEEK_SET) < 0) {
        _seek_error = sf_strerror(as_file(_file));
        return false;
    }
    _seek_error.reset();
    return true;
}

std::int64_t SndfileReader::read(float* out, std::int64_t count) {
    _source->io_error.reset();
    const sf_count_t got = sf_readf_float(as_file(_file), out, static_cast<sf_count_t>(count));
    return got > 0 ? static_cast<std::int64_t>(got) : 0;
}

std::optional<std::string> SndfileReader::error() const {
    if (_seek_error) return _seek_error;
    if (_source->io_error) return _source->io_error;
    if (sf_error(as_file(_file)) != SF_ERR_NO_ERROR)
        return std::string(sf_strerror(as_file(_file)));
    return std::nullopt;
}

}  // namespace quorvel
