#include "audio/audio_file_reader.h"

#include "audio/ffmpeg_reader.h"
#include "audio/sndfile_reader.h"

namespace quorvel {

OpenedAudioFile open_audio_file(const std::filesystem::path& path) {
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

}  // namespace quorvel
