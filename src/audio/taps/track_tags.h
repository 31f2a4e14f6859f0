#pragma once
// The now-playing title of a track: the artist and title from the file's tags when it has both,
// else `name` (its name in the library). Reads the file's header with FFmpeg, which knows the
// tags of every format we play (ID3, Vorbis comments, MP4 atoms, RIFF INFO).
// Thread use: any thread; it opens the file, so never the audio thread.
#include <filesystem>
#include <string>

#include "audio/taps/stream_encoder.h"

namespace quorvel {

StreamTitle track_title(const std::filesystem::path& path, const std::string& name);

}  // namespace quorvel
