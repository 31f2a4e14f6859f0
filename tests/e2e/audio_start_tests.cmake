# Audio start on a machine without a JACK server (and without a sound card): no server started,
# no ALSA or JACK library chatter on the terminal. A probe program is run as a child process.
add_executable(audio_start_probe audio_start_probe.cpp)
target_link_libraries(audio_start_probe PRIVATE quorvel_audio quorvel_core PkgConfig::JACK)
quorvel_gtest(test_e2e_audio_start LABEL e2e
  SOURCES test_audio_start_quiet.cpp
  TIMEOUT 180)
target_compile_definitions(test_e2e_audio_start PRIVATE
  QUORVEL_AUDIO_START_PROBE="$<TARGET_FILE:audio_start_probe>")
add_dependencies(test_e2e_audio_start audio_start_probe)
