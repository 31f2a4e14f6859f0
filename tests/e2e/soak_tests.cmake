# The soak tool (tools/soak): the engine under a show's load on the JACK dummy server. CI runs it
# for 30 seconds on its own, failing on memory growth or a callback that worked longer than its block;
# tools/soak.sh runs it for longer.
add_executable(quorvel_soak ${PROJECT_SOURCE_DIR}/tools/soak/soak.cpp ${CMAKE_CURRENT_LIST_DIR}/jack_harness.cpp)
target_include_directories(quorvel_soak PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(quorvel_soak PRIVATE quorvel_audio quorvel_core PkgConfig::JACK)
add_test(NAME soak_30s COMMAND quorvel_soak --seconds 30)
set_tests_properties(soak_30s PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE)
