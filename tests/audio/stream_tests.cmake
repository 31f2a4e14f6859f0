# Streaming: the connection's sentences, the encoders, misbehaving servers.
quorvel_gtest(test_streamer LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_streamer.cpp
  LIBS quorvel_audio)
