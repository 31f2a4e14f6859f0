# Decoding effects off the asking thread: many at once (the session restore), or one by one as
# slots are assigned, each on a worker.
target_sources(quorvel_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decode_many.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effect_loader.cpp)
