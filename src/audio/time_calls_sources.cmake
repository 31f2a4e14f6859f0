# Time calls in the headphones: the plan of calls.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/time_call_plan.cpp)
