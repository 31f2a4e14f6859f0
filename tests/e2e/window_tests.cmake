# A slot key pressed on the real main window, heard at the program's JACK ports.
quorvel_e2e_test(test_e2e_window WINDOW SOURCES test_window_jack.cpp)
# The audio server stopped under the real window while the performer keeps working, then back.
quorvel_e2e_test(test_e2e_device_loss_window WINDOW SOURCES test_device_loss_window_jack.cpp)
# Loudness levelling heard at the program's JACK ports.
quorvel_e2e_test(test_e2e_loudness_window WINDOW SOURCES test_loudness_window_jack.cpp)
