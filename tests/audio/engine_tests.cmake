# Engine: device layer, streams, mixer and effect voices, against the scripted device layer.
if(NOT TARGET quorvel_test_audio)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/audio ${CMAKE_BINARY_DIR}/tests/support/audio)
endif()

quorvel_gtest(test_engine LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_streams.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_mixer.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_event_ring.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_watch.cpp
  LIBS quorvel_test_audio quorvel_core)

# Counts heap use inside render cycles; it replaces the global allocation functions, so it is a
# binary of its own.
quorvel_gtest(test_engine_alloc LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_alloc.cpp
  LIBS quorvel_test_audio quorvel_core)
