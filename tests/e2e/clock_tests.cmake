# The presenter's clock heard at the program's JACK ports against the wall clock.
quorvel_e2e_test(test_e2e_clock WINDOW SOURCES test_clock_jack.cpp)
