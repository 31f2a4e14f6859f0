# A slot key pressed on the real main window, heard at the program's JACK ports.
if(QUORVEL_BUILD_UI)
  quorvel_gtest(test_e2e_window LABEL e2e NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_window_jack.cpp
            ${PROJECT_SOURCE_DIR}/tests/ui/ui_test_main.cpp
    LIBS quorvel_ui quorvel_core PkgConfig::JACK Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 180)
endif()
# The audio server stopped under the real window while the performer keeps working, then back.
if(QUORVEL_BUILD_UI)
  quorvel_gtest(test_e2e_device_loss_window LABEL e2e NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_device_loss_window_jack.cpp
            ${PROJECT_SOURCE_DIR}/tests/ui/ui_test_main.cpp
    LIBS quorvel_ui quorvel_core PkgConfig::JACK Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 180)
endif()
