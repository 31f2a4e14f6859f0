// Starts audio the way the program does, on whatever this machine has, for a test that watches
// what the process prints and whether it starts a JACK server. Then opens a JACK client that
// asks for no special treatment, as the ALSA "jack" device of an older plug-in does: that one
// would start a server unless the process forbids it.
//
//   audio_start_probe engine CONFIG_PATH   the engine's own start and stop
//   audio_start_probe raw                  PortAudio started bare, for comparison
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/engine/engine.h"
#include "core/config.h"

namespace {

void open_plain_jack_client() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("quorvel-probe", JackNullOption, &status);
    std::printf("jack client: %s, status 0x%x\n", client ? "connected" : "none",
                static_cast<unsigned>(status));
    if (client) jack_client_close(client);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "engine" && argc > 2) {
        quorvel::Config config{std::filesystem::path(argv[2])};
        quorvel::AudioEngine engine(config);
        const auto started = engine.start();
        std::printf("engine start: %s\n", started.message.c_str());
        open_plain_jack_client();
        engine.stop();
    } else if (mode == "raw") {
        const PaError error = Pa_Initialize();
        std::printf("portaudio: %s\n", Pa_GetErrorText(error));
        open_plain_jack_client();
        if (error == paNoError) Pa_Terminate();
    } else {
        std::fprintf(stderr, "usage: %s engine CONFIG_PATH | raw\n", argv[0]);
        return 2;
    }
    const char* no_start = std::getenv("JACK_NO_START_SERVER");
    std::printf("JACK_NO_START_SERVER=%s\n", no_start ? no_start : "(unset)");
    return 0;
}
