// Small files whose headers claim absurd formats, loaded as sound effects and played as music:
// each is refused with a sentence, or plays, and either way the process's peak memory stays
// within a few megabytes of where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine/music_voice.h"
#include "audio/media/decode.h"
#include "audio/media/loudness_meter.h"
#include "temp_dir.h"
#include "test_music_voice_support.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

// What one hostile file may add to the process's peak resident memory, loaded or played. The
// music voice's own pool and read buffers take about one megabyte.
constexpr long PEAK_BOUND_KIB = 16 * 1024;

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A PCM WAV file whose header says what the case says, whatever the data that follows holds.
void write_header_wav(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits, std::uint32_t claimed_data_bytes,
                      std::size_t actual_data_bytes) {
    std::string out = "RIFF";
    put32(out, claimed_data_bytes > 0xffffffffu - 36 ? 0xffffffffu : 36 + claimed_data_bytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, channels);
    put32(out, rate);
    const std::uint32_t frame_bytes = std::max<std::uint32_t>(1, channels) * (bits / 8);
    put32(out, rate * frame_bytes);
    put16(out, static_cast<std::uint16_t>(frame_bytes));
    put16(out, bits);
    out += "data";
    put32(out, claimed_data_bytes);
    for (std::size_t i = 0; i < actual_data_bytes; ++i) {
        out.push_back(static_cast<char>((i * 37) % 251));  // a noisy waveform
    }
    std::ofstream(path, std::ios::binary) << out;
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Runs `work` and returns how far it raised the peak resident memory above where it was, in KiB.
template <typename Work>
long peak_growth_kib(Work work) {
    // Writing 5 sets the peak (VmHWM) back to the present size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS:");
    work();
    return status_kib("VmHWM:") - before;
}

struct HostileCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint32_t claimed_data_bytes;
    std::size_t actual_data_bytes;
    const char* refusal;  // what the sentence must hold, or null when the file may play
};

const HostileCase CASES[] = {
    {"1 Hz", 1, 1, 16, 10000, 10000, "1 Hz"},
    {"7 Hz", 2, 7, 16, 10000, 10000, "7 Hz"},
    {"2,000,000,000 Hz", 1, 2000000000u, 16, 2000, 2000, "2000000000 Hz"},
    {"0 channels", 0, 44100, 16, 2000, 2000, ""},
    {"2^31 frames claimed", 1, 44100, 8, 0x80000000u, 4000, nullptr},
};

TEST(HostileMedia, HeadersClaimingAbsurdFormatsAreRefusedOrPlayWithinBoundedMemory) {
    TempDir dir;
    for (const HostileCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".wav");
        write_header_wav(path, c.channels, c.rate, c.bits, c.claimed_data_bytes,
                         c.actual_data_bytes);

        // As a sound effect, for a 44100 Hz engine.
        DecodeResult effect;
        const long effect_kib = peak_growth_kib([&] { effect = load_audio_memory(path, 44100); });
        EXPECT_LT(effect_kib, PEAK_BOUND_KIB);
        if (c.refusal != nullptr) {
            EXPECT_TRUE(!effect.ok() && effect.error.find(c.refusal) != std::string::npos)
                << effect.error;
        }

        // As music: played block by block until it ends (or for a second of output).
        std::optional<std::string> music_error;
        const long music_kib = peak_growth_kib([&] {
            MusicVoice voice(path, 44100);
            Deck deck(voice, 256, 44100);
            for (int cycle = 0; cycle < 200 && !voice.finished(); ++cycle) {
                if (!deck.cycle()) break;
            }
            music_error = voice.error_text();
            voice.stop();
        });
        EXPECT_LT(music_kib, PEAK_BOUND_KIB);
        if (c.refusal != nullptr) {
            EXPECT_TRUE(music_error && music_error->find(c.refusal) != std::string::npos)
                << music_error.value_or("no error");
        }
        std::printf("%-20s effect: %s (peak +%ld KiB); music: %s (peak +%ld KiB)\n", c.name,
                    effect.ok() ? "loaded" : effect.error.c_str(), effect_kib,
                    music_error ? music_error->c_str() : "played", music_kib);
    }
}

// An Ogg Vorbis file cut short, as an interrupted download leaves it: libsndfile cannot tell its
// length, says it has the most frames there can be, and reads none of them. The voice ends at
// once without a fault, and the analysis finds it silent instead of running out of memory.
TEST(HostileMedia, AnOggFileCutShortEndsAtOnceAndMeasuresAsSilence) {
    TempDir dir;
    const auto whole = dir / "whole.ogg";
    write_wav(
        whole, 44100, 2, 3 * 44100,
        [](std::size_t f, int) { return 0.3f * static_cast<float>(std::sin(0.05 * double(f))); },
        SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const auto cut = dir / "cut.ogg";
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);

    MusicVoice voice(cut, 44100);
    Deck deck(voice, 256, 44100);
    for (int cycles = 0; cycles < 2000 && !voice.finished(); ++cycles) {
        if (!deck.cycle()) break;
    }
    EXPECT_TRUE(voice.finished());
    EXPECT_EQ(voice.error_text(), std::nullopt);

    const LoudnessMeasurement m = measure_loudness(cut);
    ASSERT_TRUE(m.ok()) << m.error;
    EXPECT_TRUE(std::isinf(m.loudness->integrated_lufs));
    EXPECT_FALSE(m.cues.has_value());
}

// Real files at rates and pitches that make a block read thousands of source frames for each
// frame it plays: the music voice's buffers keep their fixed size whatever the ratio.
struct RatioCase {
    const char* name;
    int rate;
    int channels;
    double pitch;
    std::size_t frames;
};

const RatioCase RATIO_CASES[] = {
    {"768000 Hz stereo two octaves up", 768000, 2, 24.0, 40000},
    {"768000 Hz in 8 channels four octaves up", 768000, 8, 48.0, 40000},
    {"44100 Hz in 64 channels eight octaves up", 44100, 64, 96.0, 40000},
    // 20000 source frames per output frame: a few frames per block.
    {"768000 Hz mono ten octaves up", 768000, 1, 122.0, 200000},
};

TEST(HostileMedia, MusicBuffersKeepTheirSizeAtAnyRateAndPitch) {
    TempDir dir;
    for (const RatioCase& c : RATIO_CASES) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".wav");
        write_wav(path, c.rate, c.channels, c.frames, [](std::size_t, int) { return 0.25f; });
        bool heard = false;
        std::optional<std::string> error;
        const long kib = peak_growth_kib([&] {
            MusicVoice voice(path, 44100, MusicVoice::Options{.pitch = c.pitch});
            Deck deck(voice, 256, 44100);
            for (int cycle = 0; cycle < 200 && !voice.finished(); ++cycle) {
                if (!deck.cycle()) break;
                heard = heard || std::any_of(deck.master.begin(), deck.master.end(),
                                             [](float s) { return s != 0.0f; });
            }
            error = voice.error_text();
            voice.stop();
        });
        EXPECT_FALSE(error.has_value()) << *error;
        EXPECT_TRUE(heard);
        EXPECT_LT(kib, PEAK_BOUND_KIB);
        std::printf("%-42s peak +%ld KiB\n", c.name, kib);
    }
}

}  // namespace
}  // namespace quorvel::test
