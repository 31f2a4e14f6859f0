// From `quorvel --command key:q`, and from an OSC datagram, to sound: the real program runs on a
// private JACK server, a second process (or one datagram) hands it the slot key, and the first
// sample at the program's output ports is measured from the moment that process was started (or
// the datagram sent).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/osc_request.h"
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
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A UDP port on this computer that nobody listens on now.
int free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

bool send_udp(int port, const std::vector<std::byte>& datagram) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    const auto sent = ::sendto(fd, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    return sent == static_cast<ssize_t>(datagram.size());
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
            const bool restored = eventually(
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

    struct Runs {
        std::string cycles;
        std::string wall;
        int late = 0;
    };
    void measure(const std::function<pid_t()>& press, Runs& runs);

    pid_t instance = -1;
};

// Five presses through `press` (which returns the process it started, or 0), each measured from
// its moment to the first sample at the ports.
void CommandToSound::measure(const std::function<pid_t()>& press, Runs& runs) {
    for (int i = 0; i < 5; ++i) {
        const auto start = capture->cycles();
        ASSERT_TRUE(eventually([&] { return capture->cycles() > start + 4; }, 5000ms));
        const auto xruns = capture->xruns();
        capture->arm();
        const auto began = std::chrono::steady_clock::now();
        const pid_t sender = press();
        ASSERT_GE(sender, 0);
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
        if (sender > 0) {
            EXPECT_EQ(wait_exit(sender, 10s), 0);
        }
        // A server running late (a busy machine starting a process) stretches its cycles; such a
        // run is counted, not failed.
        runs.late += capture->xruns() != xruns;
        runs.cycles += std::to_string(*capture->cycles_to_first_sound()) + " ";
        runs.wall += std::to_string(static_cast<int>(ms(heard - began))) + " ";
        // The effect is 512 frames: quiet again before the next command.
        ASSERT_TRUE(eventually(
            [&] {
                return capture->cycles() > capture->last_sounding_cycle(0) + 3 &&
                       capture->last_sounding_cycle(0) > 0;
            },
            5000ms));
    }
}

TEST_F(CommandToSound, CommandLineAndOscToFirstSample) {
    // The program's settings: the server's device, a 512-frame effect on slot q, and OSC on a
    // port of this test's choosing.
    const int osc_port = free_udp_port();
    ASSERT_GT(osc_port, 0);
    std::filesystem::create_directories(dir / "Quorvel");
    {
        Config program_config(dir / "Quorvel" / "config.json");
        program_config.set(keys::audio::host_api, JACK_API);
        program_config.set(keys::audio::output.name, "system");
        program_config.set(keys::ui::check_updates, false);
        program_config.set(keys::control::osc, true);
        program_config.set(keys::control::osc_port, osc_port);
        program_config.set(
            keys::sfx::slot_files,
            Json({{"q", write_level_wav(dir / "blip.wav", 512.0 / 44100, 0.5f, 0.5f).string()}}));
        program_config.save();
    }
    setenv("APPDATA", dir.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(start_program()) << read_text(program_log());
    ASSERT_NO_FATAL_FAILURE(listen("capture-command"));

    Runs command;
    ASSERT_NO_FATAL_FAILURE(measure(
        [] {
            return spawn({QUORVEL_EXE, "--command", "key:q"});
        },
        command));
    // A pad's press over OSC: one datagram from this process.
    const auto datagram = osc_message(OSC_KEY_PATH, {std::string("q")});
    Runs osc;
    ASSERT_NO_FATAL_FAILURE(
        measure([&] { return send_udp(osc_port, datagram) ? pid_t{0} : pid_t{-1}; }, osc));

    // One start; each command run once, whichever way it came: no second engine.
    const std::string text = read_text(program_log());
    EXPECT_EQ(count(text, "Application started"), count(text, "Session restored:"));
    EXPECT_EQ(count(text, "Command from outside: key:q"), 10);
    RecordProperty("command_to_sound_cycles", command.cycles);
    RecordProperty("osc_to_sound_cycles", osc.cycles);
    const double period_ms = 256.0 / 44.1;
    for (const auto& [what, runs] :
         {std::pair{"quorvel --command key:q", &command}, std::pair{"OSC /quorvel/key q", &osc}}) {
        std::printf(
            "%s to the first sample: server cycles of %.1f ms after the start: %s(each within "
            "one cycle after that many); wall clock, ms: %s; runs with a late server cycle: %d\n",
            what, period_ms, runs->cycles.c_str(), runs->wall.c_str(), runs->late);
    }
}

}  // namespace
}  // namespace quorvel::test
