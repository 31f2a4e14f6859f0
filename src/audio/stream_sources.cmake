# Streaming of the master output: a frame ring, an encoder thread and libshout.
pkg_check_modules(SHOUT REQUIRED IMPORTED_TARGET shout vorbisenc vorbis ogg opus)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/streamer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/track_tags.cpp)
target_link_libraries(quorvel_audio PRIVATE PkgConfig::SHOUT ${MP3LAME_LIBRARY} PkgConfig::LIBAV CURL::libcurl)
