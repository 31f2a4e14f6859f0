#pragma once
// Asking whether a media file exists without waiting on a stalled disk.
//
// The interface must not touch a media file itself: a check on a sleeping drive or a stalled
// network share can take as long as the disk does. check_media_file asks a short-lived thread of
// its own and waits for it only briefly; the few callers that must decide at once (starting a
// track) go on when the disk does not answer in time, and the reader that opens the file later
// meets the same disk on its own thread.
//
// Thread use: any thread but an audio thread (it starts a thread and allocates).
#include <chrono>
#include <filesystem>

namespace quorvel {

enum class FileCheck { present, absent, unknown };

// How long a caller waits by default: long enough for a working disk under load, short enough
// that a key press still feels instant.
inline constexpr std::chrono::milliseconds CHECK_PATIENCE{50};

// Whether `path` is an existing regular file, or `unknown` when the answer took longer than
// `patience`. An answer is kept for a second, so that a second check of the same file right
// after (the deck's, then the engine's) need not ask again.
FileCheck check_media_file(const std::filesystem::path& path,
                           std::chrono::milliseconds patience = CHECK_PATIENCE);

}  // namespace quorvel
