#pragma once
// SndfileReader: AudioFileReader over libsndfile (WAV, AIFF, FLAC, Ogg, MP3 and the rest of what
// it decodes). A thin wrapper: frames, seeks and errors are libsndfile's own.
//
// The reader opens the file itself and lets libsndfile read it through its virtual I/O, so that
// every read of the disk happens here. libsndfile keeps the message of a failed open in one
// global buffer, so opens hold a process-wide lock while libsndfile works, but let it go for
// each read: an open stuck on a sleeping disk holds up no open of another file.
//
// Thread use: one thread at a time (see AudioFileReader); reading takes no lock.
#include <filesystem>
#include <memory>

#include "audio/media/audio_file_reader.h"

namespace quorvel {

class SndfileReader final : public AudioFileReader {
  public:
    // Null when libsndfile cannot open the file; `error` then holds its message.
    static std::unique_ptr<SndfileReader> open(const std::filesystem::path& path,
                                               std::string& error);
    ~SndfileReader() override;
    SndfileReader(const SndfileReader&) = delete;
    SndfileReader& operator=(const SndfileReader&) = delete;

    int channels() const override { return _channels; }
    int sample_rate() const override { return _rate; }
    std::int64_t frames() const override { return _frames; }
    bool seek(std::int64_t frame) override;
    std::int64_t read(float* out, std::int64_t count) override;
    std::optional<std::string> error() const override;

    struct Source;  // the open file under libsndfile

  private:
    SndfileReader() = default;

    std::unique_ptr<Source> _source;
    void* _file = nullptr;  // SNDFILE*, kept opaque so the header needs no libsndfile
    int _channels = 0;
    int _rate = 0;
    std::int64_t _frames = 0;
    std::optional<std::string> _seek_error;
};

}  // namespace quorvel
