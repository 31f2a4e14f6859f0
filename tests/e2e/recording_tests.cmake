# Recording the show through the real window on the JACK server, compared with the ports' capture.
# Serial: the ports carry every block only while the server keeps time, which a busy machine
# spoils.
quorvel_e2e_test(test_e2e_recording WINDOW SERIAL SOURCES test_recording_jack.cpp)
