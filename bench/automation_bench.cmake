# The automation at a station's size: a day planned for a library of 200,000 tracks, beside
# reading the same library's JSON file with nlohmann_json, in the same run.
target_sources(quorvel_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_automation.cpp)
target_link_libraries(quorvel_bench PRIVATE quorvel_automation)
