# The soak tool (tools/soak): the engine under a show's load on the JACK dummy server. CI runs it
# for 30 seconds on its own, failing on memory growth or a callback that worked longer than its block;
# tools/soak.sh runs it for longer.
add_executable(quorvel_soak ${PROJECT_SOURCE_DIR}/tools/soak/soak.cpp)
target_include_directories(quorvel_soak PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(quorvel_soak PRIVATE quorvel_audio quorvel_core quorvel_test_jack)
add_test(NAME soak_30s COMMAND quorvel_soak --seconds 30)
set_tests_properties(soak_30s PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE)
# The same show recorded to FLAC throughout: memory stays flat and no frame is lost.
add_test(NAME soak_30s_recording COMMAND quorvel_soak --seconds 30 --record flac)
set_tests_properties(soak_30s_recording PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE)
# The same show while the background analysis works through 1,000 tracks on every core. The
# cache holds what was found of each (about 2 MiB for the 1,000); a leak of one analysis's level
# trace alone would pass the bound 24 times over.
add_test(NAME soak_30s_analysing
  COMMAND quorvel_soak --seconds 30 --analyse 1000 --max-growth-kib 4096)
set_tests_properties(soak_30s_analysing PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE)
# The verdict allows for what the machine adds to a callback; a callback that really works
# longer than its block (here 20 ms, every 500th) must still fail the run.
add_test(NAME soak_sees_a_slow_callback COMMAND quorvel_soak --seconds 5 --slow-callback-ms 20)
set_tests_properties(soak_sees_a_slow_callback PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE
  PASS_REGULAR_EXPRESSION "FAIL: the master callback worked longer than its block")
