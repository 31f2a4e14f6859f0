/*
 * Cuts the quiet ends off a sound in place, keeping pauses between loud samples.
 */
#include "audio/speech/speech_synth.h"

#include <algorithm>

namespace quorvel {

void trim_silence(std::vector<float>& samples, float threshold) {
    const auto loud = [threshold](float s) { return s > threshold || s < -threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end()) {
        samples.clear();
        return;
    }
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    // The tail goes first: erasing the front would invalidate `last`, while this leaves `first`
    // valid.
    samples.erase(last, samples.end());
    samples.erase(samples.begin(), first);
}

}  // namespace quorvel
