# The streaming music voice: continuity against the file, loops and seeks, fades, pause, stop.
quorvel_gtest(test_music_voice LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_music_voice.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_music_voice_fades.cpp
  LIBS quorvel_audio
  TIMEOUT 300)
# Files whose headers claim absurd formats, as effects and as music; it reads the process's peak
# memory, so it is a binary of its own.
quorvel_gtest(test_hostile_media LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hostile_media.cpp
  LIBS quorvel_audio
  TIMEOUT 300)
