# quorvel_ui_bench: the track list, the cart banks and a station's library on real Qt widgets (offscreen platform), a program of its own
# because it needs a QApplication.
if(QUORVEL_BUILD_UI)
  if(NOT TARGET quorvel_test_audio)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/audio ${CMAKE_BINARY_DIR}/tests/support/audio)
  endif()
  add_executable(quorvel_ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench_main.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/bench_track_list.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/bench_cart_banks.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/bench_station_library.cpp)
  target_include_directories(quorvel_ui_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(quorvel_ui_bench PRIVATE quorvel_ui quorvel_test_audio benchmark::benchmark
                        PkgConfig::TAGLIB)
  # The start of the program itself, with a station's library.
  target_compile_definitions(quorvel_ui_bench PRIVATE QUORVEL_EXE="$<TARGET_FILE:quorvel>")
  add_dependencies(quorvel_ui_bench quorvel)
endif()
