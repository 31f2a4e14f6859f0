// Listens at the program's JACK output ports while a screen-reader session drives the program
// with real X key events. Commands on standard input, one answer line each on standard output:
//   key <keysym>  press and release the key through the X server (XTest), then report the server
//                 cycles and milliseconds until the first sample of sound at the ports
//   peak          the loudest sample since the last "peak", then start over
//   quit
// Usage: key_to_sound_probe <port regex> <sample rate>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "jack_harness.h"

using namespace std::chrono_literals;
using quorvel::test::eventually;
using quorvel::test::JackCapture;

namespace {

bool send_key(Display* display, const std::string& name) {
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XFlush(display);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <port regex> <sample rate>\n", argv[0]);
        return 2;
    }
    const double rate = std::stod(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("error: no X display\n");
        return 1;
    }
    JackCapture capture("key-to-sound-probe");
    if (!capture.ok() || !capture.connect_from(argv[1], 30s)) {
        std::printf("error: no output ports matching %s; the server has: %s\n", argv[1],
                    capture.ok() ? capture.output_ports().c_str() : "no server");
        return 1;
    }
    std::printf("ready %s\n", capture.source_port().c_str());
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        if (line == "peak") {
            std::printf("peak %.4f\n", static_cast<double>(capture.peak()));
            capture.reset_peak();
        } else if (line.rfind("key ", 0) == 0) {
            const std::string key = line.substr(4);
            // A cycle boundary first, so the count starts from a whole cycle.
            const auto start = capture.cycles();
            eventually([&] { return capture.cycles() > start; }, 5000ms);
            const auto xruns_before = capture.xruns();
            capture.arm();
            if (!send_key(display, key)) {
                std::printf("error: no key %s\n", key.c_str());
            } else if (!eventually([&] { return capture.cycles_to_first_sound().has_value(); },
                                   10000ms)) {
                std::printf("silent %s\n", key.c_str());
            } else {
                // The frame clock is only estimated between cycles; across a late or lost cycle
                // it says nothing, while the count of cycles still holds.
                const auto late = capture.xruns() - xruns_before;
                const auto frames = capture.frames_to_first_sound();
                char ms[64];
                if (late != 0) {
                    std::snprintf(ms, sizeof ms, "(no ms: %llu late server cycles)",
                                  static_cast<unsigned long long>(late));
                } else if (!frames) {
                    std::snprintf(ms, sizeof ms, "(no ms: the server ran late)");
                } else {
                    std::snprintf(ms, sizeof ms, "%.1f ms", 1000.0 * *frames / rate);
                }
                std::printf("sound %s %ld cycles %s\n", key.c_str(),
                            *capture.cycles_to_first_sound(), ms);
            }
        } else {
            std::printf("error: unknown command %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
