# Audio file readers: libsndfile first, FFmpeg's libraries for AAC and MP4 audio; checks that a
# file exists, made off the caller's thread.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audio_file_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sndfile_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_presence.cpp)
target_link_libraries(quorvel_audio PRIVATE PkgConfig::LIBAV)
