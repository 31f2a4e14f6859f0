// Music voices streaming AAC and M4A files.
#include <gtest/gtest.h>

#include "aac_test_support.h"
#include "temp_dir.h"
#include "test_music_voice_support.h"

namespace quorvel::test {
namespace {
}  // namespace
}  // namespace quorvel::test
