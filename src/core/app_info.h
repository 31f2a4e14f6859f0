#pragma once
// Identity of the product, shared by the core services, the window and the updater.

namespace quorvel {

inline constexpr const char* APP_NAME = "Quorvel";
inline constexpr const char* APP_DISPLAY_NAME = "Quorvel";
inline constexpr const char* APP_VERSION = "2.0.1";
inline constexpr const char* APP_DIR_NAME = "Quorvel";

// Credits shown only by the About dialog, each after its label there.
inline constexpr const char* APP_CREDIT_RIGHTS =
    "Copyright \u00a9 The Quorvel project. All rights reserved.";
inline constexpr const char* APP_CREDIT_CREATOR = "The Quorvel project";
inline constexpr const char* APP_CREDIT_TECHNOLOGY = "C++20 with Qt 6";
inline constexpr const char* APP_CREDIT_DEVELOPER = "The Quorvel project contributors";
inline constexpr const char* APP_CREDIT_IMPLEMENTATION =
    "C++20 with Qt 6 Widgets, PortAudio, libsndfile and FFmpeg";

}  // namespace quorvel
