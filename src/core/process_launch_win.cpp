#include "process_launch.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// tlhelp32.h needs the declarations of windows.h.
#include <tlhelp32.h>

#include <system_error>
#include <vector>

namespace quorvel {

namespace {

// "\\?\C:\x" becomes "C:\x" and "\\?\UNC\server\x" becomes "\\server\x": the command
// tools that the install script runs do not all accept the long-path form.
std::filesystem::path without_long_path_prefix(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + text.substr(8);
    if (text.rfind(L"\\\\?\\", 0) == 0 && text.size() >= 6 && text[5] == L':') {
        return text.substr(4);
    }
    return path;
}

std::string last_error_text() {
    return std::system_category().message(static_cast<int>(::GetLastError()));
}

}  // namespace

std::uint64_t current_process_id() {
    return ::GetCurrentProcessId();
}

std::optional<std::uint64_t> parent_process_id() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::uint64_t> parent;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            if (entry.th32ParentProcessID != 0) parent = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(snapshot);
    return parent;
}

std::optional<std::filesystem::path> running_executable_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            std::error_code ec;
            auto resolved = std::filesystem::canonical(
                std::filesystem::path(buffer.data(), buffer.data() + n), ec);
            if (ec) return std::filesystem::path(buffer.data(), buffer.data() + n);
            return without_long_path_prefix(resolved);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> launch_install_script(const std::filesystem::path& script,
                                                 const std::filesystem::path& working_folder) {
    // The interpreter comes from the system folder so that no cmd.exe beside the program or in
    // the current folder can stand in for it.
    std::vector<wchar_t> system_dir(MAX_PATH);
    UINT n = ::GetSystemDirectoryW(system_dir.data(), static_cast<UINT>(system_dir.size()));
    if (n >= system_dir.size()) {
        system_dir.resize(n + 1);
        n = ::GetSystemDirectoryW(system_dir.data(), static_cast<UINT>(system_dir.size()));
    }
    if (n == 0) return last_error_text();
    const std::wstring cmd_exe = std::wstring(system_dir.data(), n) + L"\\cmd.exe";

    // cmd strips the first and the last quote of what follows /c; the inner pair keeps a path
    // with spaces, brackets or ampersands in one piece.
    std::wstring command_line = L"cmd /c \"\"" + script.wstring() + L"\"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const std::wstring folder = working_folder.wstring();
    if (!::CreateProcessW(cmd_exe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return last_error_text();
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return std::nullopt;
}

}  // namespace quorvel
