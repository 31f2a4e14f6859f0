# The probe the scripted Orca show (tests/a11y) drives the program with: real X key events through
# XTest, and the sound they start measured at the program's JACK ports.
if(QUORVEL_BUILD_UI)
  pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET x11 xtst)
  add_executable(key_to_sound_probe key_to_sound_probe.cpp)
  target_link_libraries(key_to_sound_probe PRIVATE quorvel_test_jack PkgConfig::XTEST)
endif()
