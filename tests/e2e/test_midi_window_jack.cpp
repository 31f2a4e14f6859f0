// A MIDI controller on the private JACK server, played at the real window: the controller is a
// JACK client with a MIDI output the program opens by itself and a MIDI input of the same client
// name, which the program lights pads on. A pad mapped to a slot is heard within a few server
// cycles even while the window's thread is busy, a knob mapped to the effects volume sets it, and
// the pad lights while the effect plays.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <QApplication>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/engine_test_access.h"
#include "jack_window_fixture.h"
#include "midi/midi_mappings.h"
#include "text_file.h"
#include "ui/capabilities/midi/midi_control.h"
#include "ui/controllers/soundboard.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// The controller: "pads:out" sends what the test queues, at the start of the next server cycle;
// "pads:in" notes the pad lights the program sends for note 36 on channel 10.
class JackPads {
  public:
    // `echo`: everything the pads get is sent straight back, as a controller with echo on (or a
    // through port) does.
    explicit JackPads(JackCapture* arm_on_send, const char* name = "pads", bool echo = false)
        : _arm(arm_on_send), _echo(echo) {
        jack_status_t status{};
        _client = jack_client_open(name, JackNoStartServer, &status);
        if (!_client) return;
        _out = jack_port_register(_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        _in = jack_port_register(_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(_client, &JackPads::process, this);
        if (!_out || !_in || jack_activate(_client) != 0) {
            jack_client_close(_client);
            _client = nullptr;
        }
    }
    ~JackPads() {
        if (_client) jack_client_close(_client);
    }
    JackPads(const JackPads&) = delete;
    JackPads& operator=(const JackPads&) = delete;

    bool ok() const { return _client != nullptr; }

    // Queues three bytes, `times` times over in one server cycle; false while the last ones
    // are not sent yet.
    void send(std::uint8_t status, std::uint8_t a, std::uint8_t b, int times = 1) {
        _message = {status, a, b};
        _times = times;
        _pending = true;
    }
    bool sent() const { return !_pending; }
    // Whether the program has opened the output: a port of ours connected to it.
    bool connected() const { return _client && jack_port_connected(_out) > 0; }
    bool lit_connected() const { return _client && jack_port_connected(_in) > 0; }

    std::uint64_t lights_on() const { return _on.load(); }
    std::uint64_t lights_off() const { return _off.load(); }

  private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackPads*>(arg);
        void* out = jack_port_get_buffer(self->_out, frames);
        jack_midi_clear_buffer(out);
        if (self->_pending) {
            const std::array<std::uint8_t, 3> m = self->_message;
            for (int i = 0; i < self->_times; ++i)
                jack_midi_event_write(out, static_cast<jack_nframes_t>(i) % frames, m.data(),
                                      m.size());
            if (self->_arm) self->_arm->arm();
            self->_pending = false;
        }
        void* in = jack_port_get_buffer(self->_in, frames);
        const jack_nframes_t count = jack_midi_get_event_count(in);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) != 0 || event.size < 3) continue;
            if (self->_echo) jack_midi_event_write(out, event.time, event.buffer, event.size);
            if (event.buffer[1] != 36 || (event.buffer[0] & 0x0F) != 9) continue;
            const std::uint8_t kind = event.buffer[0] & 0xF0;
            if (kind == 0x90 && event.buffer[2] == 127) ++self->_on;
            if (kind == 0x80 || (kind == 0x90 && event.buffer[2] == 0)) ++self->_off;
        }
        return 0;
    }

    JackCapture* _arm;  // not owned
    bool _echo = false;
    jack_client_t* _client = nullptr;
    jack_port_t* _out = nullptr;
    jack_port_t* _in = nullptr;
    std::array<std::uint8_t, 3> _message{};
    int _times = 1;
    std::atomic<bool> _pending{false};
    std::atomic<std::uint64_t> _on{0};
    std::atomic<std::uint64_t> _off{0};
};

class JackMidi : public JackWindowTest {
  protected:
    void close_program() override {
        JackWindowTest::close_program();
        pads.reset();
    }
    std::unique_ptr<JackPads> pads;
};

TEST_F(JackMidi, PadPlaysKnobSetsVolumeAndThePadLights) {
    use_jack_system();
    // A 0.3 s effect: long enough for its pad to be seen lit.
    config.set(keys::sfx::slot_files,
               Json({{"q", write_level_wav(dir / "blip.wav", 0.3, 0.5f, 0.5f).string()}}));
    MidiMappings map;
    map.set({MidiTrigger::Kind::note, 10, 36}, "key:q");
    map.set({MidiTrigger::Kind::control, 1, 7}, "Sound Effects Volume Up");
    config.set(keys::midi::mappings, map.to_json());
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(
        eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));

    JackCapture capture("capture-midi");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();

    // Plugged in after the start: found by the next look at the ports, and said.
    pads = std::make_unique<JackPads>(&capture);
    ASSERT_TRUE(pads->ok());
    ASSERT_TRUE(eventually_processing(
        [&] { return said.contains("MIDI controller pads:out connected."); }, 10000ms))
        << said.join('\n').toStdString();
    ASSERT_TRUE(
        eventually_processing([&] { return pads->connected() && pads->lit_connected(); }, 10000ms));
    const auto ports = window->capability<MidiControl>().ports();
    EXPECT_EQ(ports, std::vector<std::string>{"pads:out"});  // never the program's own ports

    std::string cycles_text;
    for (int i = 0; i < 5; ++i) {
        const auto start = capture.cycles();
        ASSERT_TRUE(eventually_processing([&] { return capture.cycles() > start + 4; }, 5000ms));
        const auto lit = pads->lights_on();
        const auto dark = pads->lights_off();
        pads->send(0x99, 36, 100);
        // Sent in the cycle that armed the capture. The window's thread stays busy here, taking
        // no events, until the sound is heard: a pad does not wait for it.
        ASSERT_TRUE(eventually([&] { return pads->sent(); }, 5000ms));
        ASSERT_TRUE(
            eventually([&] { return capture.cycles_to_first_sound().has_value(); }, 5000ms));
        cycles_text += std::to_string(*capture.cycles_to_first_sound()) + " ";
        // The pad lights while the effect sounds and goes dark when it has ended.
        EXPECT_TRUE(eventually_processing([&] { return pads->lights_on() > lit; }, 5000ms));
        ASSERT_TRUE(
            eventually_processing([&] { return engine->playing_effects().empty(); }, 5000ms));
        EXPECT_TRUE(eventually_processing([&] { return pads->lights_off() > dark; }, 5000ms));
        pads->send(0x89, 36, 0);
        ASSERT_TRUE(eventually_processing([&] { return pads->sent(); }, 5000ms));
        const auto quiet = capture.cycles();
        ASSERT_TRUE(eventually_processing([&] { return capture.cycles() > quiet + 2; }, 5000ms));
    }
    RecordProperty("midi_to_sound_cycles", cycles_text);
    std::printf("MIDI note to first sample, server cycles in between (goal at most 2): %s\n",
                cycles_text.c_str());

    // A knob mapped to the effects volume takes over where the level is (80 percent), then sets
    // it, spoken as the keys say it.
    pads->send(0xB0, 7, 102);
    ASSERT_TRUE(eventually_processing([&] { return pads->sent(); }, 5000ms));
    pads->send(0xB0, 7, 64);
    EXPECT_TRUE(eventually_processing([&] { return engine->sfx_volume() == 50; }, 5000ms));
    EXPECT_TRUE(eventually_processing(
        [&] { return said.contains("Sound Effects volume: 50 percent."); }, 5000ms));

    // A flood while the window is busy (this thread does not turn its event loop): at most
    // QUEUED_MOST messages wait for the window, the rest are dropped, and the log says how many
    // once the window gets to them.
    pads->send(0xB0, 20, 1, 1000);
    const auto flood_until = std::chrono::steady_clock::now() + 10s;
    while (window->capability<MidiControl>().overflowed() == 0 &&
           std::chrono::steady_clock::now() < flood_until)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(window->capability<MidiControl>().overflowed(), 0u);
    EXPECT_TRUE(eventually_processing(
        [&] {
            return read_text(log.path()).find(" messages dropped (more than the window") !=
                   std::string::npos;
        },
        5000ms));
    std::printf("a flood of 1000 control changes: %llu dropped before the window\n",
                static_cast<unsigned long long>(window->capability<MidiControl>().overflowed()));

    // Pulled out: let go and said.
    pads.reset();
    EXPECT_TRUE(eventually_processing(
        [&] { return said.contains("MIDI controller pads:out disconnected."); }, 10000ms));
    EXPECT_TRUE(window->capability<MidiControl>().ports().empty());
}

// A controller with echo on sends each pad light straight back, which used to fire its pad a
// second time (a flam on air); and a through port, which sends back whatever it gets, is never
// lit at all.
TEST_F(JackMidi, AnEchoedLightIsNoPressAndAThroughPortIsNeverLit) {
    use_jack_system();
    config.set(keys::sfx::slot_files,
               Json({{"q", write_level_wav(dir / "blip.wav", 0.4, 0.5f, 0.5f).string()}}));
    MidiMappings map;
    map.set({MidiTrigger::Kind::note, 10, 36}, "key:q");
    config.set(keys::midi::mappings, map.to_json());
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(
        eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));
    pads = std::make_unique<JackPads>(nullptr, "echopads", true);
    JackPads through(nullptr, "Midi Through", true);
    ASSERT_TRUE(pads->ok() && through.ok());
    ASSERT_TRUE(eventually_processing(
        [&] { return pads->connected() && pads->lit_connected() && through.connected(); },
        10000ms));
    for (int press = 0; press < 3; ++press) {
        const auto lit = pads->lights_on();
        const auto dark = pads->lights_off();
        pads->send(0x99, 36, 100);
        ASSERT_TRUE(eventually_processing([&] { return pads->sent(); }, 5000ms));
        // The light goes out and comes back as an echo within a cycle or two; the effect lasts
        // 0.4 s: one voice while it plays, never two.
        std::size_t most = 0;
        ASSERT_TRUE(eventually_processing(
            [&] {
                most = std::max(most, internals(*engine)._sfx_voice_count());
                return pads->lights_on() > lit;
            },
            5000ms));
        const auto until = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < until) {
            most = std::max(most, internals(*engine)._sfx_voice_count());
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_EQ(most, 1u) << "press " << press;
        // Dark again before the next press, so that each press has a light of its own.
        ASSERT_TRUE(eventually_processing([&] { return pads->lights_off() > dark; }, 5000ms));
        pads->send(0x89, 36, 0);
        ASSERT_TRUE(eventually_processing([&] { return pads->sent(); }, 5000ms));
    }
    EXPECT_GT(window->capability<MidiControl>().echoes(),
              0u);  // the echoes came, and were known for what they are
    EXPECT_FALSE(through.lit_connected());
    EXPECT_EQ(through.lights_on(), 0u);
}

}  // namespace
}  // namespace quorvel::test
