#pragma once
// The few process facilities the updater needs from the operating system.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// Identifier of this process.
std::uint64_t current_process_id();

// Identifier of the process that started this one, when the system reports one.
std::optional<std::uint64_t> parent_process_id();

// The running program file with links resolved; nothing when the system does not say.
std::optional<std::filesystem::path> running_executable_path();

// Starts `script` with the command interpreter ("cmd /c") as a detached process: a new process
// group, no console window, no inherited handles, not waited for. Returns a sentence for the user
// when the script could not be started, nothing when it runs. Only Windows can run the script;
// everywhere else this reports that instead of pretending to have started it.
std::optional<std::string> launch_install_script(const std::filesystem::path& script,
                                                 const std::filesystem::path& working_folder);

}  // namespace quorvel
