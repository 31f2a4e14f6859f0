# The engine on real PortAudio streams under a private JACK server with the dummy driver.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
quorvel_gtest(test_e2e_engine LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_engine_jack.cpp
  LIBS quorvel_audio quorvel_core PkgConfig::JACK
  TIMEOUT 180)
# The audio server stopped under a playing track and started again.
quorvel_gtest(test_e2e_device_loss LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_device_loss_jack.cpp
  LIBS quorvel_audio quorvel_core PkgConfig::JACK
  TIMEOUT 180)
