# Audio file readers: AAC and M4A through FFmpeg as effects, as streamed music and on their own.
if(NOT TARGET quorvel_test_encode)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/encoded ${CMAKE_BINARY_DIR}/tests/support/encoded)
endif()
quorvel_gtest(test_audio_files LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_audio_file_reader.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_decode_aac.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_music_voice_aac.cpp
  LIBS quorvel_audio quorvel_test_encode
  TIMEOUT 300)
