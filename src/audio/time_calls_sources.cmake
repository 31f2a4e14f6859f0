# Time calls in the headphones: the plan of calls, the speech synthesizer and its worker.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/time_call_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_synth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_call_voices.cpp)
if(WIN32)
  target_sources(quorvel_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/speech_synth_sapi.cpp)
  target_link_libraries(quorvel_audio PUBLIC ole32 sapi)
else()
  pkg_check_modules(ESPEAK_NG REQUIRED IMPORTED_TARGET espeak-ng)
  target_sources(quorvel_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/speech_synth_espeak.cpp)
  target_link_libraries(quorvel_audio PUBLIC PkgConfig::ESPEAK_NG)
endif()
# The engine's half: arming a call and mixing it into the monitor bus.
target_sources(quorvel_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/engine_time_calls.cpp)
