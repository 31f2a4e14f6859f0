# Recording: the frame ring and the writer thread, a stalled disk, a full disk, a killed program.
quorvel_gtest(test_recorder LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_recorder.cpp
  LIBS quorvel_audio)
# The output meter the clock reads (its tap copies, the figures come on the interface thread).
quorvel_gtest(test_output_meter LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_output_meter.cpp
  LIBS quorvel_audio)
