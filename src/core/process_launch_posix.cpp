#include <unistd.h>

#include <system_error>

#include "process_launch.h"

namespace quorvel {

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

std::optional<std::uint64_t> parent_process_id() {
    const pid_t parent = ::getppid();
    // 0 means the parent lives outside our PID namespace: there is nothing to wait for.
    if (parent <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(parent);
}

std::optional<std::filesystem::path> running_executable_path() {
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe;
}

std::optional<std::string> launch_install_script(const std::filesystem::path&,
                                                 const std::filesystem::path&) {
    // The script is a Windows command script (tasklist, robocopy); there is no interpreter here.
    return std::string("Updates can only be installed on Windows.");
}

}  // namespace quorvel
