# AAC and M4A files played as effects and as music by the engine on real PortAudio streams under
# a private JACK server.
if(NOT TARGET quorvel_test_encode)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/encoded ${CMAKE_BINARY_DIR}/tests/support/encoded)
endif()
pkg_check_modules(AAC_E2E_JACK REQUIRED IMPORTED_TARGET jack)
quorvel_gtest(test_e2e_aac LABEL e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_aac_jack.cpp
  LIBS quorvel_audio quorvel_core quorvel_test_encode PkgConfig::AAC_E2E_JACK
  TIMEOUT 180)
# The same files as sound-effect slots of the real main window, played by their keys.
if(QUORVEL_BUILD_UI)
  quorvel_gtest(test_e2e_aac_window LABEL e2e NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_aac_window_jack.cpp
            ${PROJECT_SOURCE_DIR}/tests/ui/ui_test_main.cpp
    LIBS quorvel_ui quorvel_core quorvel_test_encode PkgConfig::AAC_E2E_JACK Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 180)
endif()
