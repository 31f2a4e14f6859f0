# The loudness meter against FFmpeg's ebur128 filter, the command-line measurement, and the
# background analyser with its cache.
quorvel_gtest(test_loudness_audio LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_loudness_meter.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_loudness_analyser.cpp
  LIBS quorvel_audio
  TIMEOUT 300)
