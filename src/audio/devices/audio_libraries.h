#pragma once
// Settings of the system audio libraries under PortAudio that belong to the whole process, made
// once before PortAudio first starts.
//
// On Linux: JACK clients in this process (PortAudio's JACK host API, the ALSA "jack" device)
// never start a JACK server of their own (JACK_NO_START_SERVER, unless the user has set it); a
// running server is still found and used. The ALSA and JACK libraries' error and information
// callbacks, which print a score of lines about absent cards and servers to the terminal at
// every start, go nowhere: the device problems that matter reach the user as sentences and the
// log through PortAudio's results. Elsewhere it does nothing.
//
// Thread use: UI thread, before any other thread uses the audio libraries; later calls do
// nothing.

namespace quorvel {

void prepare_audio_libraries();

}  // namespace quorvel
