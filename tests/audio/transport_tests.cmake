# Music transport, pitch fade, cue and monitor previews; the microphone queue and ducking.
if(NOT TARGET quorvel_test_audio)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/audio ${CMAKE_BINARY_DIR}/tests/support/audio)
endif()
quorvel_gtest(test_engine_transport LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_transport.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_mic.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_stalled_read.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_gain.cpp
  LIBS quorvel_test_audio quorvel_core
  TIMEOUT 300)
