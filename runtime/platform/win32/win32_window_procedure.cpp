// Our window procedure in front of the window library's: each message whose concern a file of this
// backend owns goes there first, and whatever that file leaves goes on to the library's procedure.
#include "platform/win32/win32_window.h"

#include <atomic>

namespace zantrel::platform::win32 {

namespace {

// Read from any thread (a message box is owned by the window), hence atomic.
std::atomic<HWND> installed_window{nullptr};
// The window library's procedure; called on the window thread only, set before ours can run.
WNDPROC library_procedure = nullptr;

// Every message of the window comes here first.
LRESULT CALLBACK program_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR: {
        LRESULT result = 0;
        if (key_message(window, message, wparam, lparam, result)) return result;
        break;
    }
    case WM_GETMINMAXINFO:
        if (size_limits_apply(window, reinterpret_cast<MINMAXINFO*>(lparam))) return 0;
        break;
    default:
        break;
    }
    return CallWindowProcA(library_procedure, window, message, wparam, lparam);
}

} // namespace

void window_procedure_install(HWND window) {
    if (!window || installed_window.load() != nullptr) return;
    // Kept before ours is set, since setting it is what lets ours run.
    library_procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    if (!library_procedure) return;
    SetLastError(0);
    const LONG_PTR previous =
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&program_procedure));
    if (previous == 0 && GetLastError() != 0) return;
    installed_window.store(window);
}

HWND program_window() {
    return installed_window.load();
}

} // namespace zantrel::platform::win32
