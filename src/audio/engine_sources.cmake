# The engine: device layer, streams, mixer and sound-effect voices.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/host_apis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soft_limit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sfx_voice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portaudio_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_mixer.cpp)
