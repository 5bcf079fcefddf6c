// The program's window as the Win32 backend's files share it. Our window procedure stands in front of
// the window library's (freeglut's) and hands each message to the file that owns its concern, then to
// the library for the rest. Window thread, except where a function says otherwise.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace zantrel::platform::win32 {

// Puts our window procedure in front of the window library's; once, right after the window exists.
void window_procedure_install(HWND window);
// The program's window, null before it exists; any thread.
HWND program_window();

// Key messages (win32_key_watch.cpp): true when the message was handled there and `result` is the
// answer; false hands it on to the window library.
bool key_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
// The size the window wants, for WM_GETMINMAXINFO (win32_window_hints.cpp); true when a limit is set.
bool size_limits_apply(HWND window, MINMAXINFO* info);

} // namespace zantrel::platform::win32
