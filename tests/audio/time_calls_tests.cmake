# Time calls: the plan of calls as a table, without audio.
quorvel_gtest(test_time_call_plan LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_time_call_plan.cpp
  LIBS quorvel_audio)
