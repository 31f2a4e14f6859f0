# Loudness analysis against FFmpeg's ebur128 filter (the ffmpeg program) in the same run.
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_loudness.cpp)
