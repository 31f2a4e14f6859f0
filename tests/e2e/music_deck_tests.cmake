# The music deck of the real main window, driven by its keys, heard at the program's JACK ports:
# a crossfade between two tracks and the automatic start of a queued track.
quorvel_e2e_test(test_e2e_music_deck WINDOW SOURCES test_music_deck_jack.cpp)
