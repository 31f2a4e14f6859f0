#include "audio/media/duration_reader.h"

#include "audio/media/audio_file_reader.h"

namespace quorvel {

std::optional<double> read_duration(const std::filesystem::path& path) {
    try {
        const OpenedAudioFile opened = open_audio_file(path);
        if (!opened.reader) return std::nullopt;
        const std::int64_t frames = opened.reader->frames();
        const int rate = opened.reader->sample_rate();
        // A reader that cannot tell says it has the most frames there are.
        constexpr std::int64_t LONGEST = std::int64_t{1} << 53;
        if (rate <= 0 || frames < 0 || frames >= LONGEST) return std::nullopt;
        return static_cast<double>(frames) / rate;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quorvel
