# The engine on real PortAudio streams under a private JACK server with the dummy driver.
quorvel_e2e_test(test_e2e_engine SOURCES test_engine_jack.cpp)
# The audio server stopped under a playing track and started again.
quorvel_e2e_test(test_e2e_device_loss SOURCES test_device_loss_jack.cpp)
quorvel_e2e_test(test_e2e_device_loss_jack_system SOURCES test_device_loss_jack_system.cpp)
