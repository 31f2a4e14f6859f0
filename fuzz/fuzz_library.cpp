// library.json with any bytes in it: it loads (a damaged file gives an empty library and a kept
// copy), and what the library then saves reads back as the same tracks, queues and history,
// under either path rule.
#include <cstdint>

#include "core/media_library.h"
#include "fuzz_support.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratch() / "library.json";
    const auto damaged = fuzz::scratch() / "library.json.damaged";
    std::error_code ec;
    std::filesystem::remove(damaged, ec);
    fuzz::write_bytes(file, data, size);
    // The rule only changes how paths compare; the last byte picks one so both are covered.
    const PathRule rule = size > 0 && data[size - 1] % 2 ? PathRule::windows : PathRule::posix;

    MediaLibrary library(file, rule);
    if (std::filesystem::exists(damaged)) {
        fuzz::check(library.tracks().empty() && library.queue().empty() &&
                        library.next_queue().empty() && library.recently_played().empty(),
                    "a damaged library that is not empty");
    }
    library.save();
    MediaLibrary reloaded(file, rule);
    fuzz::check(reloaded.tracks() == library.tracks(), "tracks changed on reload");
    fuzz::check(reloaded.queue() == library.queue(), "the queue changed on reload");
    fuzz::check(reloaded.next_queue() == library.next_queue(), "the next queue changed on reload");
    fuzz::check(reloaded.recently_played() == library.recently_played(),
                "the history changed on reload");

    // The same-file rule on every stored path: a listed track is found again by its own path.
    for (const TrackEntry& track : library.tracks()) {
        fuzz::check(library.find(track.path).has_value(), "a listed track is not found");
        fuzz::check(same_file(track.path, track.path, rule), "a path is not the same as itself");
    }
    return 0;
}
