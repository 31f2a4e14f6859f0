# The session restore's decoding: 36 effects at once on every core, beside the same on one thread.
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_restore.cpp)
