#pragma once
// The program's engine on a private JACK server (dummy driver), for a test that listens at the
// program's ports. The server starts before each test; the tear-down closes what the test opened
// on the engine, the capture, the engine's streams and then the server, and prints the server's
// and the program's logs when the test failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "audio/engine/engine.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/setting_keys.h"
#include "jack_harness.h"
#include "temp_dir.h"
#include "text_file.h"

namespace quorvel::test {

// The host API PortAudio lists the server's devices under.
inline constexpr const char* JACK_API = "JACK Audio Connection Kit";
// Output ports of PortAudio's JACK client, and of the ALSA plugin's playback client, which the
// plugin names "<program>.P.<process id>.<number>".
inline const std::string PORTAUDIO_CLIENT = "^PortAudio[^:]*:";
inline const std::string ALSA_JACK_CLIENT = "\\.P\\." + std::to_string(getpid()) + "\\.[0-9]+:";

// A duration in milliseconds, for printed figures.
inline double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class JackEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<JackTestServer>(dir / "jackd.log");
        ASSERT_TRUE(server->start()) << "jackd did not come up; its output:\n"
                                     << read_text(server->log_file());
    }

    void TearDown() override {
        close_program();
        capture.reset();
        engine.reset();
        server->stop();
        if (HasFailure()) print_logs();
    }

    // What a fixture built on this one opened on the engine; closed before the engine goes.
    virtual void close_program() {}
    virtual void print_logs() {
        std::printf("jackd output:\n%s\nactivity log:\n%s\n", read_text(server->log_file()).c_str(),
                    read_text(log.path()).c_str());
    }

    // The server's own device through PortAudio's JACK host API.
    void use_jack_system() {
        config.set(keys::audio::host_api, JACK_API);
        config.set(keys::audio::output.name, "system");
    }

    static bool lists_jack_system(const AudioEngine& e) {
        const auto devices = e.list_devices();
        return std::any_of(devices.begin(), devices.end(), [](const DeviceRecord& d) {
            return d.name == "system" && d.hostapi == JACK_API;
        });
    }

    // The engine made until PortAudio lists the server's device, not started. It is made after
    // the server runs, so PortAudio's device list includes it; but on a busy machine the server
    // can refuse PortAudio's connection while it is still dropping the short-lived client of the
    // ALSA plugin's device probe ("Cannot notify add client"), and PortAudio then lists no JACK
    // devices.
    AudioEngine& make_engine() {
        const bool listed = remake_engine_until([&] { return lists_jack_system(*engine); });
        EXPECT_TRUE(listed) << "PortAudio never listed the JACK server's device";
        return *engine;
    }

    // The engine made, for the same reason, until it starts on the configured devices.
    void start_engine() {
        ASSERT_TRUE(remake_engine_until([&] { return engine->start().message == "Audio ready."; }))
            << "the engine never started on the JACK server";
    }

    // A capture named `name` on the first two output ports matching `ports`.
    void listen(const std::string& name, const std::string& ports = PORTAUDIO_CLIENT) {
        capture = std::make_unique<JackCapture>(name);
        ASSERT_TRUE(capture->ok());
        ASSERT_TRUE(capture->connect_from(ports, std::chrono::seconds(10)))
            << capture->output_ports();
    }

    TempDir dir;
    Config config{dir / "config.json"};
    ActivityLog log{dir / "activity.log"};
    std::unique_ptr<JackTestServer> server;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<JackCapture> capture;

  private:
    template <typename Ready>
    bool remake_engine_until(Ready ready) {
        return eventually(
            [&] {
                // The old engine goes first: PortAudio reads its devices afresh only when nothing
                // else in the process holds it initialised.
                engine.reset();
                engine = std::make_unique<AudioEngine>(config, &log);
                return ready();
            },
            std::chrono::seconds(30));
    }
};

}  // namespace quorvel::test
