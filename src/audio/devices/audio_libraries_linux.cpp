#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdlib>
#include <mutex>

#include "audio/devices/audio_libraries.h"

namespace quorvel {

namespace {

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

void ignore_jack_message(const char*) {}

}  // namespace

void prepare_audio_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A user who set it either way keeps their choice.
        setenv("JACK_NO_START_SERVER", "1", 0);
        snd_lib_error_set_handler(ignore_alsa_message);
        jack_set_error_function(ignore_jack_message);
        jack_set_info_function(ignore_jack_message);
    });
}

}  // namespace quorvel
