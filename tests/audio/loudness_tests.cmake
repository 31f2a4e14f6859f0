# The loudness meter against FFmpeg's ebur128 filter, the true-peak meter against libebur128's,
# the command-line measurement, and the background analyser with its cache.
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
quorvel_gtest(test_loudness_audio LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_loudness_meter.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_loudness_analyser.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_true_peak.cpp
  LIBS quorvel_audio PkgConfig::EBUR128
  TIMEOUT 300)
# Cue-in, segue and cue-out on a corpus made at test time (talk from the speech synthesizer).
quorvel_gtest(test_cue_points LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cue_points.cpp
  LIBS quorvel_audio
  TIMEOUT 300)
# Lengths read from headers in the background, and their cache.
if(NOT TARGET quorvel_test_encode)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/encoded ${CMAKE_BINARY_DIR}/tests/support/encoded)
endif()
quorvel_gtest(test_duration_reader LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_duration_reader.cpp
  LIBS quorvel_audio quorvel_test_encode)

# Tags read in the background (written here by TagLib itself), and their cache.
quorvel_gtest(test_tag_reader LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tag_reader.cpp
  LIBS quorvel_audio quorvel_test_encode PkgConfig::TAGLIB)
