# A MIDI controller on the JACK server (JACK MIDI) playing, setting and lit by the real window.
quorvel_e2e_test(test_e2e_midi_window WINDOW SOURCES test_midi_window_jack.cpp)
