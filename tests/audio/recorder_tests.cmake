# Recording: the frame ring and the writer thread, a stalled disk, a full disk, a killed program.
quorvel_gtest(test_recorder LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_recorder.cpp
  LIBS quorvel_audio)
