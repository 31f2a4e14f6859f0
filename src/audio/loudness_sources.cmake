# Loudness by EBU R128 (libebur128): the meter over the program's file readers and the
# low-priority analyser that keeps the loudness cache.
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/loudness_meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loudness_analyser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/measure_command.cpp)
target_link_libraries(quorvel_audio PRIVATE PkgConfig::EBUR128)
