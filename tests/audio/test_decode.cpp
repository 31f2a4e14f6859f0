/*
 * Writes small audio fixtures into a temporary directory, loads them back through
 * load_audio_memory at a chosen engine rate and compares the stereo result with the samples that
 * went in. Fixtures are computed tones or seeded noise, so expectations come from the same vectors
 * that were written or from calling the resamplers directly. Later cases turn to damaged, empty
 * and unreadable files, to loads running on several threads, and to opens held up by a
 * StalledDisk, where the disk must be released before a stuck thread can be joined.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/dsp/resample.h"
#include "audio/dsp/scrub.h"
#include "audio/media/decode.h"
#include "audio/media/effect_loader.h"
#include "stalled_disk.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

using test::TempDir;

// Writes interleaved float samples with libsndfile; false when this libsndfile cannot write the
// format.
bool write_audio(const std::filesystem::path& path, int format, int rate, int channels,
                 const std::vector<float>& samples) {
    // An unsupported format returns false without recording a failure here, so the caller's
    // ASSERT_TRUE names the file. A path that cannot be opened is a fault in the fixture itself
    // and is reported on the spot.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        ADD_FAILURE() << "cannot write fixture " << path << ": " << sf_strerror(nullptr);
        return false;
    }
    // Counts whole frames, not samples: 200 stereo samples make 100 frames. An empty vector gives
    // 0 frames and leaves a valid file that has a header and no sound.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that returns
    // a value. The file is therefore still closed after a short write.
    EXPECT_EQ(sf_writef_float(f, samples.data(), frames), frames);
    // Closing completes the header and flushes the data, so it has to happen before a test loads
    // or truncates the file.
    sf_close(f);
    return true;
}

// Interleaved sine, in phase on all channels but 0.1 quieter on each further one: 0.5 on the left
// and 0.4 on the right. The unequal levels let a test notice swapped or merged channels.
std::vector<float> tone(std::size_t frames, int channels, int rate, double hz = 440.0) {
    std::vector<float> v(frames * channels);
    for (std::size_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            v[k * channels + c] = static_cast<float>(
                (0.5 - 0.1 * c) * std::sin(2 * std::numbers::pi * hz * k / rate));
    return v;
}

// Sums in double so that tens of thousands of small squares do not lose precision; an empty vector
// gives 0 instead of dividing by zero.
double rms(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += double(x) * x;
    return v.empty() ? 0.0 : std::sqrt(s / v.size());
}

// Loads at the file's own rate, which keeps resampling out of the comparison. Lossless formats are
// compared frame by frame, lossy ones by length and level.
TEST(LoadAudioMemory, DecodesEveryFormatToStereo) {
    TempDir dir;
    struct Case {
        const char* file;
        int format;
        bool lossless;
    };
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
        {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
    };
    const int rate = 44100;
    const std::size_t frames = 22050;
    for (int channels : {1, 2}) {
        const auto samples = tone(frames, channels, rate);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.file << ", " << channels << " channel(s)");
            const auto path = dir / (std::to_string(channels) + c.file);
            ASSERT_TRUE(write_audio(path, c.format, rate, channels, samples))
                << "this libsndfile cannot write " << c.file;
            const auto result = load_audio_memory(path, rate);
            ASSERT_TRUE(result.ok()) << result.error;
            const auto& out = result.buffer.samples;
            if (c.lossless) {
                ASSERT_EQ(result.buffer.frames(), frames);
                for (std::size_t k = 0; k < frames; ++k) {
                    const float l = samples[k * channels];
                    // The last channel of the frame. For mono this is the left sample again, so
                    // the check expects duplication; for stereo it is index 2k + 1.
                    const float r = samples[k * channels + channels - 1];
                    // One 16-bit step of tolerance, because the PCM_16 cases round the float
                    // samples when they are written.
                    ASSERT_NEAR(out[2 * k], l, 1.0 / 32768) << k;
                    ASSERT_NEAR(out[2 * k + 1], r, 1.0 / 32768) << k;
                }
            } else {
                // Lossy codecs add encoder delay and padding; the level must survive.
                EXPECT_NEAR(double(result.buffer.frames()), double(frames), 3000.0);
                // Splits the channels, because an RMS over the interleaved data would hide a
                // difference between left and right.
                std::vector<float> left, right;
                for (std::size_t k = 0; k < result.buffer.frames(); ++k) {
                    left.push_back(out[2 * k]);
                    right.push_back(out[2 * k + 1]);
                }
                // A sine of amplitude A has an RMS of A divided by the square root of 2: about
                // 0.354 for 0.5 and 0.283 for 0.4. The two differ by 0.07, more than the tolerance
                // of 0.05, so swapped channels fail.
                EXPECT_NEAR(rms(left), 0.5 / std::sqrt(2.0), 0.05);
                EXPECT_NEAR(rms(right), (channels == 1 ? 0.5 : 0.4) / std::sqrt(2.0), 0.05);
            }
        }
    }
}

// Float WAV stores the samples without rounding, so exact equality is a fair demand: any gain
// applied while spreading mono to two channels would show.
TEST(LoadAudioMemory, MonoAtTheEngineRateIsDuplicatedBitExact) {
    TempDir dir;
    std::mt19937 gen(12);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> mono(4410);
    for (auto& x : mono) x = dist(gen);
    const auto path = dir / "mono.wav";
    ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, mono));
    const auto result = load_audio_memory(path, 44100);
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.buffer.frames(), mono.size());
    for (std::size_t k = 0; k < mono.size(); ++k) {
        ASSERT_EQ(result.buffer.samples[2 * k], mono[k]) << k;
        ASSERT_EQ(result.buffer.samples[2 * k + 1], mono[k]) << k;
    }
}

TEST(LoadAudioMemory, ExtraChannelsAreDropped) {
    TempDir dir;
    std::vector<float> six(100 * 6);
    // Each channel holds its own constant: 0, 0.125, 0.25 and so on up to 0.625. If channels 2 to
    // 5 were mixed in rather than dropped, the output would not be exactly 0 and 0.125. Eighths
    // are exact in binary, so no tolerance is needed.
    for (std::size_t i = 0; i < six.size(); ++i) six[i] = float(i % 6) / 8.0f;
    const auto path = dir / "six.wav";
    ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 6, six));
    const auto result = load_audio_memory(path, 48000);
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.buffer.frames(), 100u);
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_EQ(result.buffer.samples[2 * k], 0.0f);
        EXPECT_EQ(result.buffer.samples[2 * k + 1], 0.125f);
    }
}

TEST(LoadAudioMemory, OtherRatesAreResampledSincUpToFourSecondsHermiteBeyond) {
    TempDir dir;
    struct Case {
        double seconds;
        std::size_t frames;  // output frames expected
        bool sinc;
    };
    // Three seconds at 48000 Hz are 144000 frames, and 144000 * 44100 / 48000 = 132300. The 0 in
    // the second case is a placeholder that is not checked.
    const Case cases[] = {
        {3.0, 132300, true}, {10.0, 0, false},  // Hermite gives what its usable positions allow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto frames = static_cast<std::size_t>(48000 * c.seconds);
        const auto samples = tone(frames, 2, 48000, 1000.0);
        const auto path = dir / ("effect" + std::to_string(int(c.seconds)) + ".wav");
        ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, samples));
        const auto result = load_audio_memory(path, 44100);
        ASSERT_TRUE(result.ok()) << result.error;
        const AudioView view(samples.data(), frames, 2);
        // The ratio is input frames per output frame, about 1.088 here. Running the resampler
        // directly on the unwritten samples shows which of the two the loader picked, since the
        // outputs must match exactly.
        const auto expected = c.sinc ? resample_sinc(view, 48000.0 / 44100.0)
                                     : resample_hermite(view, 48000.0 / 44100.0);
        if (c.sinc) {
            EXPECT_EQ(result.buffer.frames(), c.frames);
        }
        EXPECT_EQ(result.buffer.samples, expected.output.samples);
        // A 1 kHz tone stays a 1 kHz tone at the new rate: about 2000 zero crossings a second.
        std::size_t crossings = 0;
        // Counts sign changes on the left channel, starting at 1 because each frame is compared
        // with the one before. A sine crosses zero twice per cycle, and dividing by the output's
        // duration gives crossings per second.
        for (std::size_t k = 1; k < result.buffer.frames(); ++k)
            crossings +=
                (result.buffer.samples[2 * k] >= 0) != (result.buffer.samples[2 * k - 2] >= 0);
        EXPECT_NEAR(double(crossings) / (result.buffer.frames() / 44100.0), 2000.0, 5.0);
    }
}

// A damaged 32-bit float file can hold NaN, infinities and values near the float limit;
// libsndfile hands them on as they are. NaN and infinities must come out as silence and the huge
// values held at the ceiling, also through the resamplers (where one infinity smears NaN over
// every output frame whose taps reach it, and a huge value overflows to one).
TEST(LoadAudioMemory, NonFiniteAndHugeSamplesAreScrubbed) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // The position counts interleaved samples, not frames: in a stereo file 0 and 1 are both
    // channels of the first frame, and 333 is the right channel of frame 166.
    struct Bad {
        std::size_t at;
        float value;
        float decoded;  // at the engine rate
    };
    struct Case {
        const char* name;
        int format;
        int rate;
        int channels;
        double seconds;  // beyond four seconds of output the Hermite path decodes
    };
    // One second of output goes through sinc and five through Hermite, while the 44100 Hz cases
    // skip resampling. The shortest fixture, mono at 22050 Hz, still has 22050 samples, so
    // position 5000 exists in each case.
    const Case cases[] = {
        {"WAV at the engine rate", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 1.0},
        {"AIFF at the engine rate", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 2, 1.0},
        {"WAV through sinc", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 1.0},
        {"WAV through Hermite", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 5.0},
        {"mono WAV through sinc", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = static_cast<std::size_t>(c.rate * c.seconds);
        auto samples = tone(frames, c.channels, c.rate);
        // Covers the first and last samples too, where a resampler's taps reach the edge of the
        // input.
        const Bad bad[] = {{0, nan, 0.0f},
                           {1, inf, 0.0f},
                           {2, -inf, 0.0f},
                           {333, big, SAMPLE_CEILING},
                           {334, -big, -SAMPLE_CEILING},
                           {5000, -nan, 0.0f},
                           {samples.size() - 1, inf, 0.0f}};
        for (const Bad& b : bad) samples[b.at] = b.value;
        // The case's index in the array gives each fixture its own name.
        const auto path = dir / (std::to_string(&c - cases) + ".snd");
        ASSERT_TRUE(write_audio(path, c.format, c.rate, c.channels, samples));

        const auto result = load_audio_memory(path, 44100);
        ASSERT_TRUE(result.ok()) << result.error;
        ASSERT_FALSE(result.buffer.empty());
        std::size_t non_finite = 0;
        for (float s : result.buffer.samples) non_finite += !std::isfinite(s);
        EXPECT_EQ(non_finite, 0u);
        // Comparing input with output directly also needs equal layouts; both 44100 Hz cases are
        // stereo, so the vectors line up sample for sample.
        if (c.rate == 44100) {
            // Without resampling the bad samples are exactly scrubbed and the rest untouched.
            auto expected = samples;
            for (const Bad& b : bad) expected[b.at] = b.decoded;
            EXPECT_EQ(result.buffer.samples, expected);
        }
    }
}

TEST(LoadAudioMemory, RunsOnSeveralThreadsAtOnce) {
    // Decoding keeps no shared state: threads decoding at the same time get what one alone gets.
    TempDir dir;
    const auto path = dir / "shared.flac";
    ASSERT_TRUE(
        write_audio(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, tone(9600, 2, 48000)));
    const auto alone = load_audio_memory(path, 44100);
    ASSERT_TRUE(alone.ok()) << alone.error;
    // Sized before the threads start and not resized afterwards, so the reference each thread
    // holds stays valid. Each thread writes its own element, and the results are read after all
    // have been joined.
    std::vector<DecodeResult> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &path] { r = load_audio_memory(path, 44100); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.buffer.samples, alone.buffer.samples);
    }
}

TEST(LoadAudioMemory, EmptyFileGivesAnEmptyBuffer) {
    TempDir dir;
    // The first rate matches the engine's and the second does not, so zero frames must also get
    // through when the rates differ. No sound is a success with an empty buffer, not an error.
    for (int rate : {44100, 22050}) {
        const auto path = dir / ("empty" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, {}));
        const auto result = load_audio_memory(path, 44100);
        EXPECT_TRUE(result.ok()) << result.error;
        EXPECT_TRUE(result.buffer.empty());
    }
}

TEST(LoadAudioMemory, UnreadableFilesFailWithTheDecodersMessage) {
    TempDir dir;
    const auto garbage = dir / "garbage.wav";
    {
        std::ofstream out(garbage, std::ios::binary);
        // A fixed seed writes the same bytes on each run, so the noise cannot turn into a
        // recognisable header by chance on one of them.
        std::mt19937 gen(1);
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(gen()));
    }
    const auto text = dir / "notes.mp3";
    { std::ofstream(text) << "not audio at all\n"; }
    const auto empty = dir / "empty.flac";
    { std::ofstream out(empty); }

    // libsndfile's sentence for what it cannot make out; the system's, in libsndfile's words,
    // for what cannot be read at all.
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {dir / "missing.wav", "System error : No such file or directory."},
        {garbage, "Format not recognised."},
        {text, "Format not recognised."},
        {empty, "Format not recognised."},
        {dir.path(), "System error : Is a directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = load_audio_memory(c.path, 44100);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.buffer.empty());
    }
}

// An open stuck on a sleeping disk holds up no open of another file: neither one that succeeds
// nor one that fails, and that one still gets its own sentence.
TEST(LoadAudioMemory, AnOpenStalledOnOneFileHoldsUpNoOther) {
    TempDir dir;
    const auto stalled = dir / "stalled.wav", other = dir / "other.flac";
    ASSERT_TRUE(
        write_audio(stalled, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(4410, 2, 44100)));
    ASSERT_TRUE(
        write_audio(other, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, tone(4410, 2, 44100)));
    const auto text = dir / "notes.wav";
    { std::ofstream(text) << "not audio at all\n"; }

    // Set up after the fixtures are written, so that preparing them is not subject to the stall.
    test::StalledDisk disk({FileAccess::open});
    DecodeResult late;
    std::thread stuck([&] { late = load_audio_memory(stalled, 44100); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the thread is really inside the stalled open. Without this the loads below could
    // finish before the stall began and prove nothing. The deadline keeps a stall that never
    // happens from hanging the test.
    while (disk.stuck() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(disk.stuck(), 1);

    const auto began = std::chrono::steady_clock::now();
    const auto loaded = load_audio_memory(other, 44100);
    const auto refused = load_audio_memory(text, 44100);
    const auto missing = load_audio_memory(dir / "missing.wav", 44100);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_EQ(loaded.buffer.frames(), 4410u);
    EXPECT_EQ(refused.error, "Format not recognised.");
    EXPECT_EQ(missing.error, "System error : No such file or directory.");
    // Still stuck, so the three loads above did complete while the first open was being held.
    EXPECT_EQ(disk.stuck(), 1);

    // The release has to come before the join, which would otherwise wait for an open that cannot
    // return. The late result is read after the join, when the thread no longer writes to it.
    disk.release();
    stuck.join();
    EXPECT_TRUE(late.ok()) << late.error;
    EXPECT_EQ(late.buffer.frames(), 4410u);
}

// Requests on a disk that hangs for good: each stalled one frees its place after a second, but
// the threads left waiting are bounded.
TEST(EffectLoader, StalledRequestsNeverStartThreadsWithoutBound) {
    TempDir dir;
    const auto stalled = dir / "stalled.wav";
    ASSERT_TRUE(
        write_audio(stalled, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(441, 2, 44100)));
    test::StalledDisk disk({FileAccess::open});
    std::atomic<int> delivered{0};
    {
        // Lives in an inner scope so that it is destroyed while the disk is still stuck: its
        // destructor must not wait for the stalled opens, or the test would hang here. The counter
        // is declared outside and outlives it.
        EffectLoader loader([&](EffectLoader::Result) { ++delivered; }, 4);
        for (int i = 0; i < 40; ++i) {
            EffectLoader::Request request;
            request.ticket = static_cast<std::uint64_t>(i);
            request.path = stalled;
            request.rate = 44100;
            loader.load(request);
        }
        // Four seconds: four times the stall that frees a place.
        std::this_thread::sleep_for(std::chrono::milliseconds(4200));
        // The upper bound is the point of the test; the lower one shows that requests did reach
        // the disk, so the bound was not met by an idle loader.
        EXPECT_LE(disk.stuck(), static_cast<int>(EffectLoader::THREADS_MOST));
        EXPECT_GE(disk.stuck(), 4);
    }
    disk.release();
    EXPECT_EQ(delivered.load(), 0);  // the loader was gone before the disk answered
}

TEST(LoadAudioMemory, TruncatedFileDoesNotCrash) {
    TempDir dir;
    const auto path = dir / "cut.flac";
    ASSERT_TRUE(
        write_audio(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, tone(44100, 2, 44100)));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    const auto result = load_audio_memory(path, 48000);
    // Either the part that is there, or libsndfile's complaint; never more than the original.
    if (result.ok()) {
        // One second of sound at 44100 Hz becomes 48000 frames at the requested rate, with one
        // more allowed for rounding.
        EXPECT_LE(result.buffer.frames(), 48000u + 1);
    } else {
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(LoadAudioMemory, RejectsAnOutputRateOfZero) {
    TempDir dir;
    const auto path = dir / "a.wav";
    ASSERT_TRUE(write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, tone(100, 1, 44100)));
    // The file itself is valid, so the failure can come from the rate alone; a negative rate has
    // to be refused like zero.
    for (int rate : {0, -44100}) {
        const auto result = load_audio_memory(path, rate);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.empty());
    }
}

}  // namespace
}  // namespace quorvel
