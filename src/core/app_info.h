#pragma once
// Identity of the product, shared by the core services, the window and the updater.

namespace quorvel {

inline constexpr const char* APP_NAME = "Quorvel";
inline constexpr const char* APP_DISPLAY_NAME = "Quorvel";
inline constexpr const char* APP_VERSION = "2.0.1";
inline constexpr const char* APP_DIR_NAME = "Quorvel";

// Credits shown only by the About dialog.
inline constexpr const char* APP_CREDIT_CREATOR = "Created by the Quorvel founding team.";
inline constexpr const char* APP_CREDIT_TECHNOLOGY = "First written in C++ with Qt, PortAudio and libsndfile.";
inline constexpr const char* APP_CREDIT_DEVELOPER = "Developed by the Quorvel engineers.";
inline constexpr const char* APP_CREDIT_RIGHTS = "Copyright 2026 the Quorvel authors. All rights reserved.";

}  // namespace quorvel
