/*
 * Opens a sound file with the first decoder that accepts it and hands it back behind one reader
 * interface. A process-wide hook can be told of file accesses: existence checks report to it
 * directly, while reads report through a wrapper put around the decoder's reader. With no hook set
 * at opening, callers get the decoder's own reader and its reads pass through no extra layer.
 */
#include "audio/media/audio_file_reader.h"

#include <atomic>
#include <system_error>
#include <utility>

#include "audio/media/ffmpeg_reader.h"
#include "audio/media/sndfile_reader.h"

namespace quorvel {

namespace {

std::atomic<FileAccessHook> access_hook{nullptr};

// Calls the test hook before each read of the reader underneath.
class HookedReader final : public AudioFileReader {
  public:
    HookedReader(std::unique_ptr<AudioFileReader> inner, std::filesystem::path path)
        : _inner(std::move(inner)), _path(std::move(path)) {}
    int channels() const override { return _inner->channels(); }
    int sample_rate() const override { return _inner->sample_rate(); }
    std::int64_t frames() const override { return _inner->frames(); }
    bool seek(std::int64_t frame) override { return _inner->seek(frame); }
    std::int64_t read(float* out, std::int64_t count) override {
        note_file_access(FileAccess::read, _path);
        return _inner->read(out, count);
    }
    std::optional<std::string> error() const override { return _inner->error(); }

  private:
    std::unique_ptr<AudioFileReader> _inner;
    std::filesystem::path _path;
};

OpenedAudioFile open_plain(const std::filesystem::path& path);

}  // namespace

void set_file_access_hook(FileAccessHook hook) {
    access_hook.store(hook);
}

void note_file_access(FileAccess access, const std::filesystem::path& path) {
    // Loaded once into a local, so a hook cleared by another thread between the test and the call
    // cannot lead to a null call.
    if (const FileAccessHook hook = access_hook.load()) hook(access, path);
}

bool is_media_file(const std::filesystem::path& path) {
    note_file_access(FileAccess::check, path);
    std::error_code error;
    // With an error code this overload returns false where the other would throw, so a path that
    // cannot be queried counts as absent.
    return std::filesystem::is_regular_file(path, error);
}

OpenedAudioFile open_audio_file(const std::filesystem::path& path) {
    OpenedAudioFile opened = open_plain(path);
    // Decided once per opening: a hook set later does not see the reads of a reader already open.
    if (opened.reader && access_hook.load()) {
        opened.reader = std::make_unique<HookedReader>(std::move(opened.reader), path);
    }
    return opened;
}

namespace {

OpenedAudioFile open_plain(const std::filesystem::path& path) {
    OpenedAudioFile opened;
    if (auto reader = SndfileReader::open(path, opened.error)) {
        opened.reader = std::move(reader);
        return opened;
    }
    // What libsndfile cannot open, FFmpeg may (AAC); if it cannot either, libsndfile's message
    // stands.
    if (auto reader = FfmpegReader::open(path)) {
        opened.reader = std::move(reader);
        opened.error.clear();
    }
    return opened;
}

}  // namespace

}  // namespace quorvel
