# Reading track lengths (a library of 10,000, cold) against FFmpeg's probe in the same run.
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_durations.cpp)
