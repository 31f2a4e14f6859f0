// Sound effects from AAC and M4A files: decoded like the same sound from a WAV file, and a cut
// file refused with a sentence.
#include <gtest/gtest.h>

#include "aac_test_support.h"
#include "audio/media/decode.h"
#include "temp_dir.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

// Writes one signal both as AAC and as WAV and loads the two through load_audio_memory, so the WAV
// result serves as the reference after the same channel and rate conversion.
TEST(LoadAudioMemoryAac, DecodesLikeTheSameSoundFromAWavFile) {
    struct Case {
        const char* name;
        AacContainer container;
        const char* file;
        int file_rate;
        int channels;
    };
    const Case cases[] = {
        {"ADTS at the engine's rate", AacContainer::adts, "fx.aac", 44100, 2},
        {"M4A at the engine's rate", AacContainer::m4a, "fx.m4a", 44100, 2},
        {"M4A at 48 kHz, resampled", AacContainer::m4a, "fx48.m4a", 48000, 2},
        {"mono ADTS at 48 kHz, resampled", AacContainer::adts, "mono48.aac", 48000, 1},
    };
    constexpr int kEngineRate = 44100;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t frames = 2 * static_cast<std::size_t>(c.file_rate) + 333;
        // Returns the interleaved signal that was encoded, which the WAV below is then written
        // from.
        const auto source =
            write_known_aac(dir / c.file, c.container, c.file_rate, c.channels, frames);
        const auto wav_path = dir / (std::string(c.file) + ".wav");
        write_wav(wav_path, c.file_rate, c.channels, frames,
                  [&](std::size_t f, int ch) { return source[f * c.channels + ch]; });

        const auto wav = load_audio_memory(wav_path, kEngineRate);
        const auto aac = load_audio_memory(dir / c.file, kEngineRate);
        ASSERT_TRUE(wav.ok()) << wav.error;
        ASSERT_TRUE(aac.ok()) << aac.error;
        // As long as the WAV's, give or take the codec's last frame, at the engine's rate.
        EXPECT_NEAR(double(aac.buffer.frames()), double(wav.buffer.frames()),
                    double(AAC_FRAME) * kEngineRate / c.file_rate + 1.0);
        const auto& a = aac.buffer.samples;
        const auto& w = wav.buffer.samples;
        // The lengths may differ by the codec's last frame, so only the stretch both buffers have
        // is compared.
        const std::size_t common = std::min(aac.buffer.frames(), wav.buffer.frames());
        // Compared with no shift on either side: codec padding left at the front would move the
        // AAC sound against the WAV and pull the correlation down. Exact equality is out of reach
        // for a lossy codec.
        for (std::size_t ch = 0; ch < 2; ++ch)
            EXPECT_GT(correlation(w, a, 2, ch, 0, 0, common), 0.99) << "channel " << ch;
        // Mono must come out identical on both sides, also after resampling from 48000 Hz.
        if (c.channels == 1) {
            for (std::size_t k = 0; k < aac.buffer.frames(); ++k)
                ASSERT_EQ(a[2 * k], a[2 * k + 1]) << k;
        }
    }
}

TEST(LoadAudioMemoryAac, ACutM4aFileIsRefusedWithASentence) {
    TempDir dir;
    const auto path = dir / "cut.m4a";
    ASSERT_EQ(write_aac(path, AacContainer::m4a, 44100, 2, known_signal(44100, 2, 44100)), "");
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    // Takes the expected sentence from libsndfile itself instead of spelling it out. With a null
    // handle sf_strerror reports the latest failed open, so it is read straight after that failure
    // and copied before the loader opens anything.
    SF_INFO info{};
    ASSERT_EQ(sf_open(path.c_str(), SFM_READ, &info), nullptr);
    const std::string expected = sf_strerror(nullptr);

    const auto result = load_audio_memory(path, 44100);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, expected);
    EXPECT_TRUE(result.buffer.empty());
}

}  // namespace
}  // namespace quorvel::test
