# quorvel --command handed to the real program on the server, heard at its JACK ports.
if(QUORVEL_BUILD_UI)
  quorvel_e2e_test(test_e2e_command SOURCES test_command_jack.cpp)
  target_link_libraries(test_e2e_command PRIVATE quorvel_osc)
  target_compile_definitions(test_e2e_command PRIVATE QUORVEL_EXE="$<TARGET_FILE:quorvel>")
  add_dependencies(test_e2e_command quorvel)
endif()
