// The JACK server goes away under an engine that plays through PortAudio's own JACK system. It has
// a program of its own: PortAudio's JACK layer keeps the one client it made at initialisation, so
// after a server restart no later engine in the same process opens on JACK again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "jack_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

using JackDeviceLoss = JackEngineTest;

// Through PortAudio's own JACK system the engine's one JACK client dies with the server, and no
// stream opens on it again: the performer hears that a restart is needed, once, while the watch
// goes on trying quietly.
TEST_F(JackDeviceLoss, ThroughTheJackSystemAStoppedServerAsksForARestart) {
    use_jack_system();
    start_engine();
    auto& e = *engine;
    server->stop();
    std::vector<std::string> said;
    const auto drain = [&] {
        for (auto& s : e.drain_notices()) said.push_back(std::move(s));
        return said.size() >= 2;
    };
    ASSERT_TRUE(eventually(drain, 10000ms)) << "said: " << ::testing::PrintToString(said);
    EXPECT_EQ(said,
              (std::vector<std::string>{
                  "The audio output was lost. Quorvel will reconnect when it is back.",
                  "Through the JACK audio system Quorvel cannot reconnect: restart Quorvel."}));
    ASSERT_TRUE(server->start()) << read_text(server->log_file());
    said.clear();
    eventually([&] { return drain() && false; }, 4500ms);
    EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    EXPECT_FALSE(e.audio_ok());
}

}  // namespace
}  // namespace quorvel::test
