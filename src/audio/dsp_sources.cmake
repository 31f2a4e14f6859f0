# Resamplers, stereo rule, effect decoding, reverb tail, gain ramp and time text.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gain_ramp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reverb_tail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_format.cpp
)
