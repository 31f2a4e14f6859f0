#include "core/thread_name.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace quorvel {

namespace {

// Linux keeps 15 bytes of a name; the cut falls on a character boundary.
std::string shortened(const std::string& name) {
    constexpr std::size_t MOST = 15;
    if (name.size() <= MOST) return name;
    std::size_t cut = MOST;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

}  // namespace

void name_this_thread(const std::string& name) {
#if defined(_WIN32)
    // SetThreadDescription came with Windows 10 1607: looked up at run time, so that the program
    // still starts where it is missing.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set_description) return;
    const int n = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), n);
    set_description(GetCurrentThread(), wide.c_str());
#elif defined(__APPLE__)
    pthread_setname_np(shortened(name).c_str());
#else
    pthread_setname_np(pthread_self(), shortened(name).c_str());
#endif
}

}  // namespace quorvel
