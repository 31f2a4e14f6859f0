# The probe the scripted Orca show (tests/a11y) drives the program with: real X key events through
# XTest, and the sound they start measured at the program's JACK ports.
if(QUORVEL_BUILD_UI)
  pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET x11 xtst)
  add_executable(key_to_sound_probe ${CMAKE_CURRENT_LIST_DIR}/key_to_sound_probe.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp)
  target_link_libraries(key_to_sound_probe PRIVATE PkgConfig::JACK PkgConfig::XTEST)
endif()
