# Process-wide settings of the system audio libraries under PortAudio, one file per OS.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
  pkg_check_modules(JACK_CLIENT REQUIRED IMPORTED_TARGET jack)
  target_sources(quorvel_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/audio_libraries_linux.cpp)
  target_link_libraries(quorvel_audio PRIVATE PkgConfig::ALSA PkgConfig::JACK_CLIENT)
else()
  target_sources(quorvel_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/audio_libraries_other.cpp)
endif()
