# Audio settings applied from the settings dialog of the real main window, heard at the
# program's JACK ports: a new buffer size, a new sample rate.
if(QUORVEL_BUILD_UI)
  quorvel_gtest(test_e2e_settings LABEL e2e NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_settings_jack.cpp
            ${PROJECT_SOURCE_DIR}/tests/ui/ui_test_main.cpp
    LIBS quorvel_ui quorvel_core PkgConfig::JACK Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 180)
endif()
