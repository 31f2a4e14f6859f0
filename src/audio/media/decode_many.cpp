/*
 * Spreads the decoding of a list of files over several threads, the calling one included, which
 * take the next path from a shared counter until none is left.
 */
#include "audio/media/decode_many.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace quorvel {

std::vector<DecodeResult> decode_many(const std::vector<std::filesystem::path>& paths,
                                      int target_rate, unsigned threads, std::size_t max_bytes) {
    std::vector<DecodeResult> results(paths.size());
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, static_cast<unsigned>(paths.size()));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each increment gives an index to one thread only, so the results, sized beforehand, need
        // no lock.
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            results[i] = load_audio_memory(paths[i], target_rate, max_bytes);
        }
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the caller works too: 8 threads asked for 3 paths become 3, two of them
    // started here.
    for (unsigned t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers; this thread does the rest
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    return results;
}

}  // namespace quorvel
