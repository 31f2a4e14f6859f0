# Time calls in the headphones, heard at the program's monitor and main JACK ports.
quorvel_e2e_test(test_e2e_time_calls WINDOW SOURCES test_time_calls_jack.cpp)
