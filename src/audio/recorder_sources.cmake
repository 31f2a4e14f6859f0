# Recording of the master output: a frame ring and a writer thread with libsndfile.
target_sources(quorvel_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/recorder.cpp)
