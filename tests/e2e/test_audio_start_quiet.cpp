// Audio start with no JACK server: the program's own start leaves the terminal quiet and starts
// no server, while the same libraries started bare do both. The JACK library starts a server by
// running the command in ~/.jackdrc; here that command only notes that it ran.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "text_file.h"

extern char** environ;

namespace quorvel::test {
namespace {

struct ProbeRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class AudioStart : public ::testing::Test {
  protected:
    void SetUp() override {
        // A HOME whose .jackdrc names a stand-in for jackd that leaves a mark when started.
        const auto fake = dir / "fake-jackd";
        {
            std::ofstream script(fake);
            script << "#!/bin/sh\necho \"$@\" > '" << marker().string() << "'\n";
        }
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        std::ofstream(dir / ".jackdrc") << fake.string() << " -d dummy\n";
    }

    std::filesystem::path marker() const { return dir / "server-started"; }

    // Runs the probe with this test's HOME, a JACK server name nobody uses, and `extra` set.
    ProbeRun run(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extra = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("JACK_", 0) == 0) continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + dir.path().string());
        env.push_back("JACK_DEFAULT_SERVER=quorvel-nostart-" + std::to_string(getpid()));
        for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> arguments{QUORVEL_AUDIO_START_PROBE};
        arguments.insert(arguments.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);

        const auto out_path = dir / "probe.out";
        const auto err_path = dir / "probe.err";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        ProbeRun result;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot run the probe: " << std::strerror(spawned);
            return result;
        }
        // Generous: a bare start waits some seconds for the server it asked for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the probe did not finish";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_text(out_path);
        result.err = read_text(err_path);
        return result;
    }

    TempDir dir;
};

TEST_F(AudioStart, TheProgramsStartLeavesTheTerminalQuietAndStartsNoServer) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* no_start;  // the value the process ends up with
    };
    const Case cases[] = {
        {"unset by the user", {}, "1"},
        {"the user's own setting stays", {{"JACK_NO_START_SERVER", "yes please"}}, "yes please"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker());
        const ProbeRun probe = run({"engine", (dir / "config.json").string()}, c.env);
        EXPECT_EQ(probe.exit_code, 0) << probe.out << probe.err;
        EXPECT_NE(probe.out.find("engine start: "), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("jack client: none"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find(std::string("JACK_NO_START_SERVER=") + c.no_start + "\n"),
                  std::string::npos)
            << probe.out;
        EXPECT_EQ(probe.err, "");
        EXPECT_FALSE(std::filesystem::exists(marker())) << read_text(marker());
    }
}

TEST_F(AudioStart, TheSameLibrariesStartedBareChatterAndStartAServer) {
    // What the test above watches for does happen without the program's preparation.
    const ProbeRun probe = run({"raw"});
    EXPECT_EQ(probe.exit_code, 0) << probe.out << probe.err;
    EXPECT_NE(probe.err.find("Cannot connect to server"), std::string::npos) << probe.err;
    ASSERT_TRUE(std::filesystem::exists(marker()));
    EXPECT_NE(read_text(marker()).find("-d dummy"), std::string::npos) << read_text(marker());
    EXPECT_NE(probe.out.find("JACK_NO_START_SERVER=(unset)"), std::string::npos) << probe.out;
}

}  // namespace
}  // namespace quorvel::test
