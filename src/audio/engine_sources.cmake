# The engine: device layer, streams, mixer and sound-effect voices.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/host_apis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/soft_limit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sfx_voice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/portaudio_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_mixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_watch.cpp)

# The per-sample loops of the render cycle pay off from vector adds; GCC's default cost model at
# -O2 only vectorises loops of known length.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/sfx_voice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_mixer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_streams.cpp
    PROPERTIES COMPILE_OPTIONS "-fvect-cost-model=dynamic")
endif()
