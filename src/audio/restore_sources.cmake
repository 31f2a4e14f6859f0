# Decoding many effects at once (the session restore).
target_sources(quorvel_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/decode_many.cpp)
