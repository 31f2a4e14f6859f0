# The streaming music voice: reader thread, block queue, render side, fades and envelopes.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/music_voice_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_voice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_voice_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voice_reaper.cpp)
