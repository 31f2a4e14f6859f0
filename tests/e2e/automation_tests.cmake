# The automation running the station for two minutes, heard at the program's JACK ports.
quorvel_e2e_test(test_e2e_automation WINDOW SOURCES test_automation_jack.cpp)
