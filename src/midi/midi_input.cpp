/*
 * Opens the system's MIDI inputs and the matching feedback outputs, and carries incoming messages
 * to the handlers. _scan compares the system's port lists with what is open, closes what went away
 * and opens what is new. An open port's callback parses the bytes, stamps each message with the
 * port's id and pushes it into the ring; the worker turns the id back into a name, drops echoes of
 * lights recorded by send, and calls the message handler. Handlers are called with none of the
 * locks held, so they may call send or open_ports.
 */
#include "midi_input.h"

#include <RtMidi.h>

#include <algorithm>

namespace quorvel {

namespace {

// RtMidi reports through this instead of printing to the terminal or throwing from a callback;
// a port that fails to open is simply tried again at the next look.
void quiet(RtMidiError::Type, const std::string&, void*) {}

RtMidi::Api api_of(MidiInput::System system) {
    return system == MidiInput::System::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

template <typename Midi>
std::unique_ptr<Midi> make_client(MidiInput::System system, const std::string& name) {
    try {
        // The constructor runs before the error callback is set, so its failures arrive here as
        // exceptions; later ones go to quiet.
        auto midi = std::make_unique<Midi>(api_of(system), name);
        midi->setErrorCallback(&quiet, nullptr);
        return midi;
    } catch (const RtMidiError&) {
        return nullptr;  // no sequencer or no JACK server: nothing to open
    }
}

template <typename Midi>
std::vector<std::string> port_names(Midi& midi) {
    std::vector<std::string> names;
    const unsigned int count = midi.getPortCount();
    // A name's place in this list is the number RtMidi knows the port by; _scan hands it to
    // openPort.
    for (unsigned int i = 0; i < count; ++i) names.push_back(midi.getPortName(i));
    return names;
}

}  // namespace

// RtMidi's callback holds a raw pointer to its Port, so a Port lives on the heap and only its
// unique_ptr is moved between lists.
struct MidiInput::Port {
    MidiInput* owner = nullptr;
    std::uint16_t id = 0;
    std::string name;
    std::unique_ptr<RtMidiIn> midi;
    MidiParser parser;  // only the port's callback uses it
};

struct MidiInput::Listers {
    static constexpr int RETRY_SCANS = 30;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    int wait = 0;  // scans to skip before trying to make them again
};

struct MidiInput::Output {
    std::string name;
    std::string controller;
    std::unique_ptr<RtMidiOut> midi;
};

MidiInput::MidiInput(Options options, Handlers handlers)
    : _options(std::move(options)), _handlers(std::move(handlers)) {}

MidiInput::~MidiInput() {
    stop();
}

std::string MidiInput::controller_of(const std::string& port) {
    // Without a colon, find gives npos and the whole name comes back. "Midi Through:Midi Through
    // Port-0 14:0" gives "Midi Through".
    return port.substr(0, port.find(':'));
}

std::string MidiInput::spoken_name(const std::string& port) {
    // " <client>:<port>", both numbers, at the end.
    const auto space = port.rfind(' ');
    if (space == std::string::npos) return port;
    const std::string tail = port.substr(space + 1);
    const auto colon = tail.find(':');
    const auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Only a last word of digits, colon, digits is cut: "20:0" splits into "20" and "0" and goes,
    // while "1" has no colon and stays. An empty side is not a number, so ":0" stays too.
    if (colon == std::string::npos || !digits(std::string_view(tail).substr(0, colon)) ||
        !digits(std::string_view(tail).substr(colon + 1))) {
        return port;
    }
    return port.substr(0, space);
}

bool MidiInput::is_through(const std::string& port) {
    return controller_of(port).starts_with("Midi Through");
}

bool MidiInput::_ours(const std::string& port) const {
    // A prefix match: with an empty client_name every port would count as ours and none would be
    // opened.
    return controller_of(port).starts_with(_options.client_name);
}

void MidiInput::start() {
    if (_worker.joinable()) return;
    _stopping = false;
    _worker_stop = false;
    // The worker runs before the first port opens, so messages from that port already have a
    // reader.
    _worker = std::thread([this] { _work(); });
    // The first look runs on the caller's thread, and so do its calls to the port handler. The
    // scanner starts only afterwards, so two looks never overlap and _listers and _next_id need no
    // lock.
    _scan();
    _scanner = std::thread([this] { _scan_loop(); });
}

// Takes things down in the order data flows: the scanner first, so that nothing is opened any
// more, then the ports, then the worker. It joins both threads, so it must not be called from a
// handler. A later start sets the flags back.
void MidiInput::stop() {
    {
        // Set under the lock the scanner holds from checking the flag until it sleeps; otherwise
        // the notify could fall between the two and be missed for a whole interval.
        std::lock_guard guard(_scan_lock);
        _stopping = true;
    }
    _scan_wake.notify_all();
    if (_scanner.joinable()) _scanner.join();
    std::vector<std::unique_ptr<Port>> ports;
    std::vector<std::unique_ptr<Output>> outputs;
    {
        // Only the swap happens under the lock; closing may take longer and would hold up send and
        // open_ports.
        std::lock_guard guard(_ports_lock);
        ports.swap(_ports);
        outputs.swap(_outputs);
    }
    // Closing a port ends its callbacks before the worker goes.
    ports.clear();
    outputs.clear();
    _listers.reset();
    {
        std::lock_guard guard(_names_lock);
        _names.clear();
    }
    _worker_stop = true;
    // The flag is set before this release, so the worker finds it when it wakes. With no worker
    // running the count stays, and the next worker merely looks at an empty ring once.
    _wake.release();
    if (_worker.joinable()) _worker.join();
}

void MidiInput::_on_bytes(double, std::vector<unsigned char>* bytes, void* user) {
    auto* port = static_cast<Port*>(user);
    if (!bytes) return;
    // One buffer may hold several messages or part of one; the parser keeps the unfinished rest
    // for the next call, which is why each port has its own.
    port->parser.feed_all(*bytes, [port](MidiMessage m) {
        m.source = port->id;
        port->owner->_push(m);
    });
}

void MidiInput::_push(const MidiMessage& message) {
    while (_push_busy.test_and_set(std::memory_order_acquire)) {
        // Another port is pushing: a few instructions.
    }
    MidiMessage item = message;
    const bool pushed = _ring.try_push(item);
    // The flag is let go before the worker is woken, so another port's callback spins no longer
    // than the push itself.
    _push_busy.clear(std::memory_order_release);
    // A full ring loses the new message, not a waiting one, and the callback never waits for room.
    if (!pushed) {
        _dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    _wake.release();
}

void MidiInput::_work() {
    std::string port;
    while (true) {
        _wake.acquire();
        MidiMessage message;
        // One wake may empty the ring for several releases; the wakes left over find nothing and
        // go back to sleep.
        while (_ring.try_pop(message)) {
            {
                std::lock_guard guard(_names_lock);
                // Cleared first, so that a message whose port has been forgotten gets an empty
                // name, not the name of the message before it.
                port.clear();
                for (const auto& [id, name] : _names) {
                    if (id == message.source) port = name;
                }
            }
            if (_echo(message, port)) {
                _echoes.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            if (_handlers.message) _handlers.message(message, port);
        }
        // Checked only after the ring is empty, so messages queued before the stop are still
        // handled.
        if (_worker_stop) return;
    }
}

// One light accounts for one echo. Say note 36 on, channel 1, was sent to "nanoPAD2": a note-on 36
// from it 20 ms later is dropped and the light erased, so another at 40 ms passes as a press.
bool MidiInput::_echo(const MidiMessage& message, const std::string& port) {
    const bool note =
        message.kind == MidiMessage::Kind::note_on || message.kind == MidiMessage::Kind::note_off;
    if (!note) return false;
    // A note-on with value 0 counts as off here and for the stored light, so an echo that spells
    // the note off the other way still matches.
    const bool off = message.kind == MidiMessage::Kind::note_off || message.value == 0;
    const auto now = std::chrono::steady_clock::now();
    const std::string controller = controller_of(port);
    std::lock_guard guard(_lights_lock);
    // Old lights go before the search, so one that was never echoed cannot swallow a later press.
    std::erase_if(_lights, [&](const SentLight& l) { return now - l.when > ECHO_WINDOW; });
    for (auto it = _lights.begin(); it != _lights.end(); ++it) {
        const bool light_off =
            it->message.kind == MidiMessage::Kind::note_off || it->message.value == 0;
        if (it->controller == controller && it->message.channel == message.channel &&
            it->message.number == message.number && light_off == off) {
            _lights.erase(it);
            return true;
        }
    }
    return false;
}

void MidiInput::_scan_loop() {
    std::unique_lock lock(_scan_lock);
    while (!_stopping) {
        _scan_wake.wait_for(lock, _options.scan_interval, [this] { return _stopping.load(); });
        if (_stopping) break;
        // Let go during the look, so that stop can set its flag while ports are being opened; the
        // loop sees it before waiting again.
        lock.unlock();
        _scan();
        lock.lock();
    }
}

void MidiInput::_scan() {
    // One pair of clients looks at the lists; each open port has a client of its own, as RtMidi
    // wants. Without a sequencer or a server they are made again at the next look.
    if (!_listers) _listers = std::make_unique<Listers>();
    auto& in_lister = _listers->in;
    auto& out_lister = _listers->out;
    if (!in_lister || !out_lister) {
        // A machine without a sequencer (or a server) keeps lacking it: ask again only now and
        // then, since each failed attempt prints a line from the system's MIDI library.
        if (_listers->wait > 0) {
            --_listers->wait;
            return;
        }
        if (!in_lister) in_lister = make_client<RtMidiIn>(_options.system, _options.client_name);
        if (!out_lister) {
            out_lister = make_client<RtMidiOut>(_options.system, _options.client_name);
        }
        // One failure skips the next 30 scans and the 31st tries again, about half a minute at the
        // default interval. A lister that was made is kept, and this scan goes on with it.
        if (!in_lister || !out_lister) _listers->wait = Listers::RETRY_SCANS;
    }
    const std::vector<std::string> inputs =
        in_lister ? port_names(*in_lister) : std::vector<std::string>{};
    const std::vector<std::string> outputs =
        out_lister ? port_names(*out_lister) : std::vector<std::string>{};

    // The whole system name is compared, including any address at its end.
    auto wanted = [&](const std::string& name) {
        if (_ours(name)) return false;
        return _options.chosen.empty() || std::find(_options.chosen.begin(), _options.chosen.end(),
                                                    name) != _options.chosen.end();
    };

    // Ports that went away: taken out under the lock, closed outside it.
    std::vector<std::unique_ptr<Port>> gone;
    std::vector<std::unique_ptr<Output>> gone_outputs;
    std::vector<std::string> open_names;
    {
        std::lock_guard guard(_ports_lock);
        for (auto it = _ports.begin(); it != _ports.end();) {
            if (std::find(inputs.begin(), inputs.end(), (*it)->name) == inputs.end()) {
                gone.push_back(std::move(*it));
                it = _ports.erase(it);
            } else {
                open_names.push_back((*it)->name);
                ++it;
            }
        }
        for (auto it = _outputs.begin(); it != _outputs.end();) {
            if (std::find(outputs.begin(), outputs.end(), (*it)->name) == outputs.end()) {
                gone_outputs.push_back(std::move(*it));
                it = _outputs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& port : gone) {
        // The client is closed first, while the Port its callback points to still exists; then the
        // name is forgotten and the change reported.
        port->midi.reset();
        {
            std::lock_guard guard(_names_lock);
            std::erase_if(_names, [&](const auto& n) { return n.first == port->id; });
        }
        if (_handlers.port) _handlers.port(port->name, false);
    }
    gone_outputs.clear();

    for (unsigned int i = 0; i < inputs.size(); ++i) {
        const std::string& name = inputs[i];
        if (!wanted(name) ||
            std::find(open_names.begin(), open_names.end(), name) != open_names.end()) {
            continue;
        }
        auto port = std::make_unique<Port>();
        port->owner = this;
        port->id = _next_id++;
        // Ids wrap from 65535 to 1, so 0 is never given to a port.
        if (_next_id == 0) _next_id = 1;
        port->name = name;
        port->midi = make_client<RtMidiIn>(_options.system, _options.client_name);
        // A port dropped here or below was not recorded as open, so the next scan tries it again.
        if (!port->midi) continue;
        try {
            port->midi->ignoreTypes(true, true, true);
            port->midi->setCallback(&MidiInput::_on_bytes, port.get());
            port->midi->openPort(i, "in");
        } catch (const RtMidiError&) {
            continue;
        }
        // With the error callback set, a failed open may return normally instead of throwing, so
        // the port itself is asked.
        if (!port->midi->isPortOpen()) continue;
        {
            std::lock_guard guard(_names_lock);
            _names.emplace_back(port->id, name);
        }
        {
            std::lock_guard guard(_ports_lock);
            _ports.push_back(std::move(port));
        }
        if (_handlers.port) _handlers.port(name, true);
        // Names opened in this pass count too: a name listed twice is opened once, and a new
        // controller gets its output below in the same scan.
        open_names.push_back(name);
    }

    // Feedback: an output port of an open controller's name.
    std::vector<std::string> controllers;
    for (const std::string& name : open_names) controllers.push_back(controller_of(name));
    for (unsigned int i = 0; i < outputs.size(); ++i) {
        const std::string& name = outputs[i];
        const std::string controller = controller_of(name);
        // A through port would send every light straight back in as a press.
        if (_ours(name) || is_through(name) ||
            std::find(controllers.begin(), controllers.end(), controller) == controllers.end()) {
            continue;
        }
        {
            // Held for the check alone, so send is not kept waiting while the port opens. Only a
            // scan adds outputs, so the answer still holds when this one is added.
            std::lock_guard guard(_ports_lock);
            if (std::any_of(_outputs.begin(), _outputs.end(),
                            [&](const auto& o) { return o->name == name; })) {
                continue;
            }
        }
        auto output = std::make_unique<Output>();
        output->name = name;
        output->controller = controller;
        output->midi = make_client<RtMidiOut>(_options.system, _options.client_name);
        if (!output->midi) continue;
        try {
            output->midi->openPort(i, "feedback");
        } catch (const RtMidiError&) {
            continue;
        }
        if (!output->midi->isPortOpen()) continue;
        std::lock_guard guard(_ports_lock);
        _outputs.push_back(std::move(output));
    }
}

// The light is recorded before the bytes go out, since the echo may reach the worker before
// sendMessage returns. The two locks are taken one after the other, never together.
bool MidiInput::send(const MidiMessage& message, const std::string& port) {
    const MidiBytes bytes = to_bytes(message);
    const std::string controller = controller_of(port);
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard guard(_lights_lock);
        std::erase_if(_lights, [&](const SentLight& l) { return now - l.when > ECHO_WINDOW; });
        _lights.push_back({controller, message, now});
    }
    // Held while sending, so a scan cannot take an output away in the middle of it.
    std::lock_guard guard(_ports_lock);
    bool sent = false;
    for (const auto& output : _outputs) {
        // Every open output of the controller gets the bytes; one that takes them is enough for
        // true.
        if (output->controller != controller) continue;
        try {
            output->midi->sendMessage(bytes.data, bytes.size);
            sent = true;
        } catch (const RtMidiError&) {
            // A port that went away is let go at the next look.
        }
    }
    return sent;
}

std::vector<std::string> MidiInput::open_ports() const {
    std::lock_guard guard(_ports_lock);
    std::vector<std::string> names;
    for (const auto& port : _ports) names.push_back(port->name);
    return names;
}

}  // namespace quorvel
