#pragma once
// Decoding many sound-effect files at once, one file per worker, on up to `threads` threads, and
// waiting for all of them: what a full cart wall costs to decode, on every core or on one.
//
// Thread use: any thread but the UI thread (it returns when every file is done); the workers only
// call load_audio_memory, which shares nothing between files.
#include <filesystem>
#include <vector>

#include "audio/media/decode.h"

namespace quorvel {

// One result per path, in the order of `paths`. `threads` of 0 uses every core; `max_bytes` as
// for load_audio_memory.
std::vector<DecodeResult> decode_many(const std::vector<std::filesystem::path>& paths,
                                      int target_rate, unsigned threads = 0,
                                      std::size_t max_bytes = DEFAULT_EFFECT_MEMORY_BYTES);

}  // namespace quorvel
