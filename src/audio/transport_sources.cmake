# The music transport with its pitch fade, cue and monitor previews; the microphone and ducking.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/engine_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_mic.cpp)
