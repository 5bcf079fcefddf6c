// Module platform (floor 0), Win32 backend -- the only code that knows Windows.
//   Owns:  threads, sleeps and clocks, message boxes, key-lock and modifier state, the window's key
//          messages and size limits through our window procedure, monitors and full screen, x87
//          precision and the arithmetic fault, the executable path and the process's single end.
//   Runs:  on whichever thread calls it; each function says when it must be a particular one.
//   Touches: Windows only; it includes nothing of the runtime above it.
//
// The window system as the window layer sees it on Windows: the desktop is the process's own, so it can
// always be reached, and the window library's errors need no handler of ours beside its error callback.
#include "platform/window_system.h"

#include "platform/process.h"
#include "platform/win32/win32_window.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zantrel::platform {

void window_system_threads_prepare() {}

void window_system_errors_install() {}

bool display_available() {
    return true;
}

void display_check_done() {}

void display_unavailable() {
    end_process(1, "zantrel: cannot reach the desktop\n");
}

// The window library asks the display's device context for the screen's size in millimetres, and the
// whole desktop's device is named "DISPLAY"; left unnamed, the library warns on standard error instead.
const char* window_library_display() {
    return "DISPLAY";
}

void window_setup_lock() {}

void window_setup_unlock() {}

void window_setup_failed(const char* what) {
    // The window library's own account, kept on the one line.
    std::string text = what ? what : "";
    std::replace(text.begin(), text.end(), '\n', ' ');
    char line[600];
    std::snprintf(line, sizeof line, "zantrel: cannot show the window: %s\n", text.c_str());
    end_process(1, line);
}

void watch_current_gl_connection() {}

uintptr_t current_gl_window() {
    const HDC context_dc = wglGetCurrentDC();
    return context_dc ? reinterpret_cast<uintptr_t>(WindowFromDC(context_dc)) : 0;
}

} // namespace zantrel::platform
