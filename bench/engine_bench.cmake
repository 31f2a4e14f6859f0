# Engine render cycle; runs the engine on the scripted device layer of the tests.
if(NOT TARGET quorvel_test_audio)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/audio ${CMAKE_BINARY_DIR}/tests/support/audio)
endif()
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp)
target_include_directories(quorvel_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(quorvel_bench PRIVATE quorvel_test_audio quorvel_core)
