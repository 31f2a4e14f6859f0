// MIDI reaching into the audio side without linking it: against the arrows.
#include "audio/dsp/kernel.h"
