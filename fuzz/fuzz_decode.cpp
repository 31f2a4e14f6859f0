// Any bytes in a file given as a sound effect or a music track: decoding fails with a message or
// gives stereo audio whose every sample is finite, and so does every block the music reader
// makes from it.
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/engine/music_voice_reader.h"
#include "audio/media/decode.h"
#include "fuzz_support.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratch() / "effect.snd";
    fuzz::write_bytes(file, data, size);

    const DecodeResult result = load_audio_memory(file, 44100);
    if (!result.ok()) {
        fuzz::check(result.buffer.empty(), "a failed decode with audio");
    } else {
        fuzz::check(result.buffer.samples.size() % 2 == 0, "decoded audio that is not stereo");
        for (float s : result.buffer.samples) fuzz::check(std::isfinite(s), "a non-finite sample");
    }

    MusicStream stream;
    if (stream.open(file, 44100)) return 0;
    std::vector<float> out(READER_CHUNK_OUT * 2);
    std::string error;
    // A few blocks, the second pitched up so the reader resamples as well.
    for (double pitch : {0.0, 3.0, 0.0}) {
        StreamBlock block;
        if (!stream.make_block(pitch, LoopSettings{}, out.data(), block, error)) break;
        if (block.produced == 0) break;
        fuzz::check(block.produced <= READER_CHUNK_OUT, "a block longer than asked for");
        for (std::size_t i = 0; i < block.produced * 2; ++i)
            fuzz::check(std::isfinite(out[i]), "a non-finite sample from the reader");
    }
    return 0;
}
