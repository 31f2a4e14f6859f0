# Segues at the analysed cue points, heard at the program's JACK ports through the real window.
quorvel_e2e_test(test_e2e_segue WINDOW SOURCES test_segue_jack.cpp)
