#pragma once
// AAC fixtures made at test time with FFmpeg's own encoder: raw ADTS (.aac) or an MP4 container
// (.m4a) from interleaved float samples.
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

enum class AacContainer {
    adts,      // a bare stream of ADTS frames; nothing tells a decoder about the encoder's delay
    m4a,       // MP4 with the index at the end, as FFmpeg writes it by default
    m4a_fast,  // MP4 with the index moved to the front ("fast start")
};

// Encodes `samples` (interleaved, `channels` per frame) at `rate` with FFmpeg's AAC-LC encoder.
// Returns FFmpeg's complaint, or an empty text on success.
std::string write_aac(const std::filesystem::path& path, AacContainer container, int rate,
                      int channels, const std::vector<float>& samples, int bit_rate = 192000);

// `seconds` of a 0.5 sine at 440 Hz on the left and silence on the right, as write_aac writes it:
// a level at an output port then tells the file's sound from anything else.
std::string write_aac_tone(const std::filesystem::path& path, AacContainer container, int rate,
                           double seconds);

// FFmpeg's AAC encoder frame: 1024 samples per channel.
inline constexpr std::size_t AAC_FRAME = 1024;

}  // namespace quorvel::test
