# Going live through the real window to a private Icecast server, pulled back with FFmpeg.
quorvel_e2e_test(test_e2e_streaming WINDOW SOURCES test_streaming_jack.cpp)
