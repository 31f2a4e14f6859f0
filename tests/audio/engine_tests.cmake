# Engine: device layer, streams, mixer and effect voices, against the scripted device layer.
if(NOT TARGET quorvel_test_audio)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/audio ${CMAKE_BINARY_DIR}/tests/support/audio)
endif()

quorvel_gtest(test_engine LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_streams.cpp
  LIBS quorvel_test_audio quorvel_core)
