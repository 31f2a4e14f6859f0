# AAC and M4A files played as effects and as music by the engine on real PortAudio streams under
# a private JACK server.
if(NOT TARGET quorvel_test_encode)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/encoded ${CMAKE_BINARY_DIR}/tests/support/encoded)
endif()
quorvel_e2e_test(test_e2e_aac SOURCES test_aac_jack.cpp LIBS quorvel_test_encode)
# The same files as sound-effect slots of the real main window, played by their keys.
quorvel_e2e_test(test_e2e_aac_window WINDOW SOURCES test_aac_window_jack.cpp LIBS quorvel_test_encode)
