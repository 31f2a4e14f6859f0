# Adding music to the library: a choice of 1,000 files in one flow (one save), beside the same
# files added one at a time (a save each), in the same run.
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_library.cpp)
