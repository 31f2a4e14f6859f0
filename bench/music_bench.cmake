# The music voice's reader: one block read from the file and resampled.
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_music_voice.cpp)
