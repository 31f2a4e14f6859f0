# Resampling and decoding against libsamplerate and soxr in the same run.
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
target_sources(quorvel_bench PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bench_resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_decode.cpp
)
target_link_libraries(quorvel_bench PRIVATE PkgConfig::SAMPLERATE PkgConfig::SOXR PkgConfig::SNDFILE)
