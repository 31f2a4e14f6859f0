#include "audio/sndfile_reader.h"

#if defined(_WIN32)
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif
#include <sndfile.h>

#include <mutex>

namespace quorvel {

namespace {

SNDFILE* as_file(void* file) {
    return static_cast<SNDFILE*>(file);
}

}  // namespace

std::unique_ptr<SndfileReader> SndfileReader::open(const std::filesystem::path& path,
                                                   std::string& error) {
    // A failed open leaves its message in libsndfile's one global buffer; opens on other threads
    // (music readers, an effect loading, every AAC file tried here first) would write it at the
    // same time and could hand each other their messages.
    static std::mutex open_lock;
    const std::lock_guard<std::mutex> hold(open_lock);
    SF_INFO info{};
#if defined(_WIN32)
    SNDFILE* file = sf_wchar_open(path.c_str(), SFM_READ, &info);
#else
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
#endif
    if (file == nullptr) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<SndfileReader> reader(new SndfileReader());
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
    const sf_count_t got = sf_readf_float(as_file(_file), out, static_cast<sf_count_t>(count));
    return got > 0 ? static_cast<std::int64_t>(got) : 0;
}

std::optional<std::string> SndfileReader::error() const {
    if (_seek_error) return _seek_error;
    if (sf_error(as_file(_file)) != SF_ERR_NO_ERROR)
        return std::string(sf_strerror(as_file(_file)));
    return std::nullopt;
}

}  // namespace quorvel
