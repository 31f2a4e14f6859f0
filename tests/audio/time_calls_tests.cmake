# Time calls: the plan of calls as a table, without audio.
quorvel_gtest(test_time_call_plan LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_time_call_plan.cpp
  LIBS quorvel_audio)
# The engine's half: a call starts on its frame, on the monitor bus only.
if(NOT TARGET quorvel_test_audio)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/audio ${CMAKE_BINARY_DIR}/tests/support/audio)
endif()
quorvel_gtest(test_engine_time_calls LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_time_calls.cpp
  LIBS quorvel_test_audio quorvel_core)
# The speech synthesizer and the worker that renders and keeps the calls.
quorvel_gtest(test_time_call_voices LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_time_call_voices.cpp
  LIBS quorvel_audio)
