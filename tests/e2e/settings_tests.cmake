# Audio settings applied from the settings dialog of the real main window, heard at the
# program's JACK ports: a new buffer size, a new sample rate.
quorvel_e2e_test(test_e2e_settings WINDOW SOURCES test_settings_jack.cpp)
