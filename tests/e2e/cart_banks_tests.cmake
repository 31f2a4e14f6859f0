# Cart banks at the program's JACK ports: explore mode off the air, swaps without a click.
quorvel_e2e_test(test_e2e_cart_banks WINDOW SOURCES test_cart_banks_jack.cpp)
