/*
 * Speaks a sentence by raising a UI Automation notification on a window of the program, through
 * system functions looked up at run time. notify() raises it at once, or, between hold() and
 * release(), adds it to the held text, which release() sends as a single notification. If a
 * library, function, window or provider can't be had, the sentence is dropped silently. No notice
 * label exists here, so both label queries return null.
 */
#include <unknwn.h>
#include <windows.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <utility>

#include "screen_reader_notification.h"

namespace quorvel::platform {

namespace {

constexpr int NOTIFICATION_KIND_ACTION_COMPLETED = 2;
constexpr int NOTIFICATION_PROCESSING_IMPORTANT_MOST_RECENT = 1;
constexpr const wchar_t* ACTIVITY_ID = L"quorvel";

using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, void**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(void*, int, int, BSTR, BSTR);
using AllocString = BSTR(WINAPI*)(const OLECHAR*);
using FreeString = void(WINAPI*)(BSTR);

struct UiaFunctions {
    HostProviderFromHwnd host_provider = nullptr;
    RaiseNotificationEvent raise = nullptr;
    AllocString alloc = nullptr;
    FreeString free = nullptr;
    // All four or nothing: a Windows without UiaRaiseNotificationEvent leaves raise null, and
    // notify() then stops before calling through any pointer.
    bool ok() const { return host_provider && raise && alloc && free; }
};

// Loaded once; both libraries stay mapped for the life of the process.
const UiaFunctions& functions() {
    // A failed lookup is kept as well, so it is not tried again on later sentences.
    static const UiaFunctions fns = [] {
        UiaFunctions f;
        HMODULE uia = LoadLibraryW(L"UiautomationCore.dll");
        HMODULE ole = LoadLibraryW(L"oleaut32.dll");
        if (uia) {
            f.host_provider = reinterpret_cast<HostProviderFromHwnd>(
                reinterpret_cast<void*>(GetProcAddress(uia, "UiaHostProviderFromHwnd")));
            f.raise = reinterpret_cast<RaiseNotificationEvent>(
                reinterpret_cast<void*>(GetProcAddress(uia, "UiaRaiseNotificationEvent")));
        }
        if (ole) {
            f.alloc = reinterpret_cast<AllocString>(
                reinterpret_cast<void*>(GetProcAddress(ole, "SysAllocString")));
            f.free = reinterpret_cast<FreeString>(
                reinterpret_cast<void*>(GetProcAddress(ole, "SysFreeString")));
        }
        return f;
    }();
    return fns;
}

// With no active window, the first top-level widget stands in; winId() creates its native window
// if it has none yet.
HWND target_window() {
    if (QWidget* active = QApplication::activeWindow()) {
        if (HWND h = reinterpret_cast<HWND>(active->winId())) return h;
    }
    const auto tops = QApplication::topLevelWidgets();
    if (!tops.isEmpty()) return reinterpret_cast<HWND>(tops.first()->winId());
    return nullptr;
}

}  // namespace

ScreenReaderNotification::ScreenReaderNotification() = default;

void ScreenReaderNotification::attach_host(QStatusBar*) {}

void ScreenReaderNotification::hold() noexcept {
    _holding = true;
}

void ScreenReaderNotification::release() noexcept {
    _holding = false;
    // _holding must be cleared first, or notify() would put the text straight back into _held. The
    // exchange empties _held before the call.
    if (!_held.isEmpty()) notify(std::exchange(_held, QString()));
}

void ScreenReaderNotification::notify(const QString& text) noexcept {
    try {
        if (_holding) {
            // "A" and then "B" are held as "A B".
            _held = _held.isEmpty() ? text : _held + u' ' + text;
            return;
        }
        const UiaFunctions& f = functions();
        if (!f.ok()) return;
        HWND hwnd = target_window();
        if (!hwnd) return;
        void* provider = nullptr;
        if (f.host_provider(hwnd, &provider) != 0 || !provider) return;
        // Both strings are allocated copies owned here, so they are freed after the call, as the
        // provider's reference is released.
        BSTR display = f.alloc(reinterpret_cast<const OLECHAR*>(text.utf16()));
        BSTR activity = f.alloc(ACTIVITY_ID);
        f.raise(provider, NOTIFICATION_KIND_ACTION_COMPLETED,
                NOTIFICATION_PROCESSING_IMPORTANT_MOST_RECENT, display, activity);
        if (display) f.free(display);
        if (activity) f.free(activity);
        static_cast<IUnknown*>(provider)->Release();
    } catch (...) {
    }
}

QLabel* ScreenReaderNotification::notice() const {
    return nullptr;
}

QLabel* ScreenReaderNotification::notice_in(const QWidget*) const {
    return nullptr;
}

}  // namespace quorvel::platform
