#pragma once
// The MIDI ports: every input port of the system (or the ones the user chose) is opened, the list
// is looked at again every few seconds so that a controller plugged in mid-show is opened and one
// pulled out is let go, and a controller's output port of the same name is opened for feedback.
// The program's own ports are never opened, and a through port (ALSA's "Midi Through", which
// sends back what it gets) is never opened for feedback. Feedback goes to one controller, and
// what that controller sends back within ECHO_WINDOW on the same note is taken for an echo of it
// (a controller with echo on), not for a press.
//
// Threads:
// - RtMidi's threads (the ALSA sequencer's reader, or JACK's process thread) call the port
//   callbacks: they only parse the bytes and push the message into a ring sized in advance, then
//   wake the MIDI worker. No allocation, no lock to wait for, no file or log.
// - The MIDI worker thread ("midi") takes the messages in order and hands each to `message`.
//   It may wait on anything but the callbacks.
// - The scan thread ("midi-scan") opens and closes ports and reports each change to `port`.
// - Any thread: send (feedback), controllers, constructor and destructor (not from a handler).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/event_ring.h"
#include "midi/midi_message.h"

namespace quorvel {

class MidiInput {
  public:
    enum class System { alsa, jack };

    struct Options {
        System system = System::alsa;
        // Our ports go by this name, and ports of a client whose name starts with it are ours.
        std::string client_name = "Quorvel MIDI";
        // Port names to open; empty: every port.
        std::vector<std::string> chosen;
        std::chrono::milliseconds scan_interval{1000};
    };

    struct Handlers {
        // MIDI worker thread: every message of every open port, in the order they came, with
        // the name of the port it came from.
        std::function<void(const MidiMessage&, const std::string& port)> message;
        // Scan thread: a port was opened (true) or let go (false); by its port name.
        std::function<void(const std::string& port, bool connected)> port;
    };

    // Messages that may wait for the worker at once; later ones are dropped and counted.
    static constexpr std::size_t RING_CAPACITY = 1024;
    // How soon after a light the same note from the same controller is its echo.
    static constexpr std::chrono::milliseconds ECHO_WINDOW{60};

    MidiInput(Options options, Handlers handlers);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Opens the ports there are now and starts both threads.
    void start();
    // Ends both threads and closes every port; the handlers are not called once it returns.
    void stop();

    // Sends to the output of the controller of input port `port` (and remembers it, to know its
    // echo); false when that controller has none open.
    bool send(const MidiMessage& message, const std::string& port);
    // The port names open now.
    std::vector<std::string> open_ports() const;
    // Messages dropped because the worker was behind.
    std::size_t dropped() const { return _dropped.load(); }
    // Messages taken for the echo of a light.
    std::size_t echoes() const { return _echoes.load(); }
    // Whether `port` is a through port, which sends back whatever it gets.
    static bool is_through(const std::string& port);

    // "nanoPAD2" for "nanoPAD2:nanoPAD2 MIDI 1 20:0", "pads" for the JACK port "pads:out": the
    // client part of a port name, which an input and an output of one device share.
    static std::string controller_of(const std::string& port);
    // A port's name as it is spoken: without the sequencer's address the ALSA names end in
    // ("nanoPAD2:nanoPAD2 MIDI 1 20:0" is "nanoPAD2:nanoPAD2 MIDI 1").
    static std::string spoken_name(const std::string& port);

  private:
    struct Port;
    struct Output;
    struct Listers;

    static void _on_bytes(double stamp, std::vector<unsigned char>* bytes, void* user);
    void _push(const MidiMessage& message);
    void _work();
    void _scan_loop();
    void _scan();
    bool _ours(const std::string& port) const;
    // True when `message` from `port` is the echo of a light sent to it (and forgets the light).
    bool _echo(const MidiMessage& message, const std::string& port);

    Options _options;
    Handlers _handlers;

    SpscRing<MidiMessage> _ring{RING_CAPACITY};
    // Several ports' callbacks push; the flag lets one through at a time (a few instructions).
    std::atomic_flag _push_busy = ATOMIC_FLAG_INIT;
    std::counting_semaphore<> _wake{0};
    std::atomic<std::size_t> _dropped{0};
    std::atomic<std::size_t> _echoes{0};
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _worker_stop{false};

    mutable std::mutex _ports_lock;  // _ports and _outputs; held by the scan thread while it opens
    std::vector<std::unique_ptr<Port>> _ports;
    std::vector<std::unique_ptr<Output>> _outputs;
    std::unique_ptr<Listers> _listers;  // scan thread (and start) only
    std::uint16_t _next_id = 1;         // scan thread

    // Names of the open ports by their message number, for the worker.
    mutable std::mutex _names_lock;
    std::vector<std::pair<std::uint16_t, std::string>> _names;

    struct SentLight {
        std::string controller;
        MidiMessage message;
        std::chrono::steady_clock::time_point when;
    };
    std::mutex _lights_lock;
    std::vector<SentLight> _lights;  // sent within the last ECHO_WINDOW

    std::mutex _scan_lock;
    std::condition_variable _scan_wake;
    std::thread _worker;
    std::thread _scanner;
};

}  // namespace quorvel
