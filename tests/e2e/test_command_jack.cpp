// From `quorvel --command key:q` to sound: the real program runs on a private JACK server, a
// second process hands it the slot key, and the first sample at the program's output ports is
// measured from the moment that process was started.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jack_fixture.h"
#include "wav_file.h"

extern char** environ;

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The exit code, or -1 when the process did not end by itself within the time-out.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    int status = 0;
    const bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class CommandToSound : public JackEngineTest {
  protected:
    std::filesystem::path program_log() const { return dir / "Quorvel" / "logs" / "activity.log"; }

    // The program with its window on the offscreen platform, until its audio is ready on the
    // server: a busy server can turn PortAudio's first connection away (see make_engine).
    bool start_program() {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            instance = spawn({QUORVEL_EXE});
            if (instance < 0) return false;
            const bool restored = wait_for(
                [&] { return count(read_text(program_log()), "Session restored:") >= attempt; },
                60s);
            if (restored && count(read_text(program_log()), "Audio ready.") >= 1) return true;
            close_program();
        }
        return false;
    }

    void close_program() override {
        if (instance <= 0) return;
        ::kill(instance, SIGTERM);
        if (wait_exit(instance, 30s) != 0) ADD_FAILURE() << "the program did not end cleanly";
        instance = -1;
    }
    void print_logs() override {
        std::printf("program's activity log:\n%s\n", read_text(program_log()).c_str());
        JackEngineTest::print_logs();
    }

    pid_t instance = -1;
};

TEST_F(CommandToSound, CommandLineToFirstSample) {
    // The program's settings: the server's device, and a 512-frame effect on slot q.
    std::filesystem::create_directories(dir / "Quorvel");
    {
        Config program_config(dir / "Quorvel" / "config.json");
        program_config.set(keys::audio::host_api, JACK_API);
        program_config.set(keys::audio::output.name, "system");
        program_config.set(keys::ui::check_updates, false);
        program_config.set(
            keys::sfx::slot_files,
            Json({{"q", write_level_wav(dir / "blip.wav", 512.0 / 44100, 0.5f, 0.5f).string()}}));
        program_config.save();
    }
    setenv("APPDATA", dir.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(start_program()) << read_text(program_log());
    ASSERT_NO_FATAL_FAILURE(listen("capture-command"));

    const double period_ms = 256.0 / 44.1;
    std::string cycles_text;
    std::string wall_text;
    int late_runs = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = capture->cycles();
        ASSERT_TRUE(wait_for([&] { return capture->cycles() > start + 4; }, 5000ms));
        const auto xruns = capture->xruns();
        capture->arm();
        const auto began = std::chrono::steady_clock::now();
        const pid_t command = spawn({QUORVEL_EXE, "--command", "key:q"});
        ASSERT_GT(command, 0);
        // Polled every millisecond, for the wall-clock figure.
        const auto deadline = began + 10s;
        while (!capture->cycles_to_first_sound() && std::chrono::steady_clock::now() < deadline) {
            struct timespec ts {
                0, 1000 * 1000
            };
            nanosleep(&ts, nullptr);
        }
        ASSERT_TRUE(capture->cycles_to_first_sound().has_value()) << "no sound within 10 s";
        const auto heard = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_exit(command, 10s), 0);
        // A server running late (a busy machine starting a process) stretches its cycles; such a
        // run is counted, not failed.
        late_runs += capture->xruns() != xruns;
        const long cycles = *capture->cycles_to_first_sound();
        cycles_text += std::to_string(cycles) + " ";
        wall_text += std::to_string(static_cast<int>(ms(heard - began))) + " ";
        // The effect is 512 frames: quiet again before the next command.
        ASSERT_TRUE(wait_for(
            [&] {
                return capture->cycles() > capture->last_sounding_cycle(0) + 3 &&
                       capture->last_sounding_cycle(0) > 0;
            },
            5000ms));
    }
    // One start and one command per run: no second engine, nothing run twice.
    const std::string text = read_text(program_log());
    EXPECT_EQ(count(text, "Application started"), count(text, "Session restored:"));
    EXPECT_EQ(count(text, "Command from outside: key:q"), 5);
    RecordProperty("command_to_sound_cycles", cycles_text);
    std::printf(
        "quorvel --command key:q to the first sample: server cycles of %.1f ms after the start: "
        "%s(each within one cycle after that many); wall clock, ms: %s; runs with a late server "
        "cycle: %d\n",
        period_ms, cycles_text.c_str(), wall_text.c_str(), late_runs);
}

}  // namespace
}  // namespace quorvel::test
