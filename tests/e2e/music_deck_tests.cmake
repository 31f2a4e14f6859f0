# The music deck of the real main window, driven by its keys, heard at the program's JACK ports:
# a crossfade between two tracks and the automatic start of a queued track.
if(QUORVEL_BUILD_UI)
  quorvel_gtest(test_e2e_music_deck LABEL e2e NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp
            ${CMAKE_CURRENT_LIST_DIR}/test_music_deck_jack.cpp
            ${PROJECT_SOURCE_DIR}/tests/ui/ui_test_main.cpp
    LIBS quorvel_ui quorvel_core PkgConfig::JACK Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 180)
endif()
