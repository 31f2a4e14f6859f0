# Effect decoding from an M4A file, beside the WAV case in the same run.
if(NOT TARGET quorvel_test_encode)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/encoded ${CMAKE_BINARY_DIR}/tests/support/encoded)
endif()
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_decode_aac.cpp)
target_link_libraries(quorvel_bench PRIVATE quorvel_test_encode)
