// The recorder as a unit: what is pushed is what the file holds; a stalled writer never holds up
// the pushing thread and the lost frames are counted exactly; a full disk and a removed folder
// stop the writing with their sentence and leave a file libsndfile reads; a program killed while
// recording leaves a file that opens and holds all but the last moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/dsp/frame_ring.h"
#include "audio/taps/recorder.h"
#include "eventually.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

struct FormatCase {
    const char* name;
    Recorder::Format format;
    const char* extension;
};
const FormatCase formats[] = {{"FLAC", Recorder::Format::flac, ".flac"},
                              {"WAV", Recorder::Format::wav, ".wav"}};

// Frame i of a recording: a value that tells frames apart after 24-bit quantisation.
float value_of(std::size_t frame, int channel) {
    return static_cast<float>(static_cast<int>(frame % 4000) - 2000) / 4096.0f +
           (channel ? 0.0001f : 0.0f);
}

std::vector<float> block_from(std::size_t first, std::size_t frames) {
    std::vector<float> b(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        b[2 * i] = value_of(first + i, 0);
        b[2 * i + 1] = value_of(first + i, 1);
    }
    return b;
}

struct ReadBack {
    bool opened = false;
    sf_count_t reported = 0;
    std::vector<float> samples;  // every frame a full read gives, interleaved
};

ReadBack read_back(const std::filesystem::path& path) {
    ReadBack r;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return r;
    r.opened = true;
    r.reported = info.frames;
    std::vector<float> chunk(2 * 4096);
    for (;;) {
        const sf_count_t n = sf_readf_float(f, chunk.data(), 4096);
        if (n <= 0) break;
        r.samples.insert(r.samples.end(), chunk.begin(), chunk.begin() + 2 * n);
    }
    sf_close(f);
    return r;
}

TEST(FrameRing, KeepsOrderAcrossTheWrapAndTakesOnlyWhatFits) {
    FrameRing ring(10, 2);
    std::vector<float> out(2 * 10);
    std::size_t next_in = 0;
    std::size_t next_out = 0;
    // (frames offered, frames read afterwards, frames expected taken)
    const struct {
        std::size_t offer, read, taken;
    } steps[] = {{6, 4, 6}, {6, 0, 6}, {3, 10, 2}, {7, 3, 7}, {8, 10, 6}};
    for (const auto& s : steps) {
        const auto in = block_from(next_in, s.offer);
        const std::size_t taken = ring.write(in.data(), s.offer);
        EXPECT_EQ(taken, s.taken);
        next_in += taken;
        const std::size_t got = ring.read(out.data(), s.read);
        for (std::size_t i = 0; i < got; ++i) EXPECT_EQ(out[2 * i], value_of(next_out + i, 0));
        next_out += got;
        EXPECT_EQ(ring.readable(), next_in - next_out);
        EXPECT_EQ(ring.writable(), 10 - (next_in - next_out));
    }
}

TEST(Recorder, TheFileHoldsEveryFramePushed) {
    for (const auto& fc : formats) {
        SCOPED_TRACE(fc.name);
        TempDir dir;
        const auto path = dir / (std::string("show") + fc.extension);
        Recorder rec;
        ASSERT_EQ(rec.start(path, fc.format, 44100), std::nullopt);
        std::size_t pushed = 0;
        for (int b = 0; b < 400; ++b) {  // 400 blocks of 256: 2.3 seconds
            const auto block = block_from(pushed, 256);
            rec.push(block.data(), 256);
            pushed += 256;
            if (b % 50 == 0) std::this_thread::sleep_for(5ms);
        }
        const auto stopped = rec.stop();
        EXPECT_EQ(stopped.frames, pushed);
        EXPECT_EQ(stopped.dropped, 0u);
        EXPECT_EQ(stopped.problem, std::nullopt);
        const auto back = read_back(path);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.reported, static_cast<sf_count_t>(pushed));
        ASSERT_EQ(back.samples.size(), 2 * pushed);
        for (std::size_t i = 0; i < pushed; i += 97) {
            EXPECT_NEAR(back.samples[2 * i], value_of(i, 0), 1e-6) << i;
            EXPECT_NEAR(back.samples[2 * i + 1], value_of(i, 1), 1e-6) << i;
        }
    }
}

// The disk hangs on the writer's second write; meanwhile the audio side keeps pushing.
TEST(Recorder, AStalledWriterNeverHoldsUpThePushAndTheLossIsCountedExactly) {
    TempDir dir;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> writes{0};
    std::atomic<bool> stalled{false};
    Recorder::Options options;
    options.ring_seconds = 0.5;  // 4000 frames at 8000 Hz
    options.before_write = [&] {
        if (writes.fetch_add(1) != 1) return;
        std::unique_lock lock(m);
        stalled = true;
        cv.wait_for(lock, 30s, [&] { return released; });
    };
    Recorder rec(options);
    const auto path = dir / "stalled.wav";
    ASSERT_EQ(rec.start(path, Recorder::Format::wav, 8000), std::nullopt);
    std::size_t pushed = 0;
    auto push_blocks = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            const auto block = block_from(pushed, 256);
            rec.push(block.data(), 256);
            pushed += 256;
        }
    };
    push_blocks(1);
    ASSERT_TRUE(eventually([&] { return rec.frames_written() == 256; }));
    push_blocks(1);
    ASSERT_TRUE(eventually([&] { return stalled.load(); }));
    // The writer took the second block out of the ring and hangs with it: 4000 frames of room.
    const auto before = std::chrono::steady_clock::now();
    push_blocks(100);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 100ms);
    EXPECT_EQ(rec.dropped_frames(), 100u * 256u - 4000u);
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([&] { return rec.frames_written() == 2 * 256 + 4000; }));
    push_blocks(3);  // room again: nothing more is lost
    const auto stopped = rec.stop();
    EXPECT_EQ(stopped.dropped, 100u * 256u - 4000u);
    EXPECT_EQ(stopped.frames, 5u * 256u + 4000u);
    EXPECT_EQ(rec.frames_taken(), stopped.frames);
    EXPECT_EQ(stopped.problem, std::nullopt);
    const auto notices = rec.drain_notices();
    EXPECT_EQ(notices, std::vector<std::string>{Recorder::LOSING_SOUND});
    // The file keeps the order: two blocks, the 4000 frames that fitted, the last three blocks.
    const auto back = read_back(path);
    ASSERT_EQ(back.samples.size(), 2 * stopped.frames);
    EXPECT_NEAR(back.samples[2 * (512 + 3999)], value_of(512 + 3999, 0), 1e-6);
    EXPECT_NEAR(back.samples[2 * (512 + 4000)], value_of(102 * 256, 0), 1e-6);
}

// Runs `body` in a child process and returns its exit status (or -signal).
template <typename Body>
int in_child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A file size limit stands for a full disk: writes past it fail as they would with no space left.
TEST(Recorder, AFullDiskStopsTheWritingWithItsSentenceAndLeavesAReadableFile) {
    for (const auto& fc : formats) {
        SCOPED_TRACE(fc.name);
        TempDir dir;
        const auto path = dir / (std::string("full") + fc.extension);
        const int code = in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{256 * 1024, 256 * 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
            Recorder rec;
            if (rec.start(path, fc.format, 44100)) return 11;
            std::size_t pushed = 0;
            // Up to 60 seconds of sound, pushed in real time's order but faster.
            while (!rec.failed() && pushed < 60u * 44100u) {
                const auto block = block_from(pushed, 512);
                rec.push(block.data(), 512);
                pushed += 512;
                std::this_thread::sleep_for(1ms);
            }
            const auto stopped = rec.stop();
            if (stopped.problem != std::string(Recorder::DISK_FULL)) return 12;
            return stopped.frames > 0 ? 0 : 13;
        });
        EXPECT_EQ(code, 0);
        const auto back = read_back(path);
        ASSERT_TRUE(back.opened);
        EXPECT_GT(back.samples.size(), 2u * 44100u / 2u);  // well over half a second kept
        EXPECT_LE(std::filesystem::file_size(path), 256u * 1024u);
        std::cout << fc.name << ": " << back.samples.size() / 2 << " frames readable, "
                  << back.reported << " reported, " << std::filesystem::file_size(path)
                  << " bytes\n";
    }
}

TEST(Recorder, ARemovedFolderStopsTheWritingWithItsSentence) {
    TempDir dir;
    const auto folder = dir / "Recordings";
    std::filesystem::create_directory(folder);
    Recorder rec;
    ASSERT_EQ(rec.start(folder / "gone.flac", Recorder::Format::flac, 44100), std::nullopt);
    const auto block = block_from(0, 512);
    rec.push(block.data(), 512);
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(eventually([&] {
        rec.push(block.data(), 512);
        return rec.failed();
    }));
    EXPECT_EQ(rec.stop().problem, std::string(Recorder::FOLDER_GONE));
}

// The child records as a program does and is killed with SIGKILL once ten seconds are on disk.
TEST(Recorder, AKilledProgramLeavesAFileThatOpensWithAllButTheLastMoments) {
    for (const auto& fc : formats) {
        SCOPED_TRACE(fc.name);
        TempDir dir;
        const auto path = dir / (std::string("killed") + fc.extension);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const std::size_t target = 10u * 44100u;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            Recorder rec;
            if (rec.start(path, fc.format, 44100)) _exit(11);
            std::size_t pushed = 0;
            bool told = false;
            for (;;) {
                const auto block = block_from(pushed, 512);
                rec.push(block.data(), 512);
                pushed += 512;
                if (!told && rec.frames_written() >= target) {
                    told = true;
                    const char c = 'x';
                    if (write(ready[1], &c, 1) != 1) _exit(12);
                }
                std::this_thread::sleep_for(500us);
            }
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto back = read_back(path);
        ASSERT_TRUE(back.opened);
        const std::size_t frames = back.samples.size() / 2;
        EXPECT_GE(frames, target - 44100u / 2u);
        for (std::size_t i = 0; i < std::min<std::size_t>(frames, target); i += 1009)
            ASSERT_NEAR(back.samples[2 * i], value_of(i, 0), 1e-6) << i;
        std::cout << fc.name << ": " << frames << " frames readable of at least " << target
                  << " written, " << back.reported << " reported\n";
    }
}

}  // namespace
}  // namespace quorvel::test
