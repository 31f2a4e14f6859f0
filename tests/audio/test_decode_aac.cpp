// Sound effects from AAC and M4A files: decoded like the same sound from a WAV file.
#include <gtest/gtest.h>

#include "aac_test_support.h"
#include "audio/decode.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {
}  // namespace
}  // namespace quorvel::test
