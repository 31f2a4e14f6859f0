# Recording the show through the real window on the JACK server, compared with the ports' capture.
quorvel_e2e_test(test_e2e_recording WINDOW SOURCES test_recording_jack.cpp)
