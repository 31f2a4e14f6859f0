#include "audio/devices/audio_libraries.h"

namespace quorvel {

// Windows and macOS audio systems neither start servers nor print to a terminal.
void prepare_audio_libraries() {}

}  // namespace quorvel
