# Reverb tail, gain ramp and time text; resamplers and the stereo rule; effect decoding.
quorvel_gtest(test_dsp_blocks LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_reverb_tail.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_gain_ramp.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_time_format.cpp
  LIBS quorvel_audio)
quorvel_gtest(test_resample LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_resample.cpp
  LIBS quorvel_audio)
quorvel_gtest(test_decode LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_decode.cpp
  LIBS quorvel_audio)
quorvel_gtest(test_dsp_realtime LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dsp_realtime.cpp
  LIBS quorvel_audio)
