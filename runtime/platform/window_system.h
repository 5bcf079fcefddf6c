// What the window layer needs from the window system beyond freeglut: its preparation before the first
// window-system call, whether a display can be reached, the guard around window creation, the native
// window behind the current GL context. The window's keys are in key_watch.h.
#pragma once
#include <cstdint>

namespace zantrel::platform {

// Prepares the window system for use from several threads; before any other window-system call.
void window_system_threads_prepare();
// Installs the runtime's handlers for the window system's errors and a lost display; once per process,
// before the first connection is opened (later calls do nothing).
void window_system_errors_install();

// True when the display named by the environment can be opened. The test connection stays open
// until display_check_done: an X server that loses its last client resets itself, and a connection
// made during the reset fails. Always true where the desktop is the process's own (Windows).
bool display_available();
void display_check_done();
// Ends the program with exit code 1 and one line naming the display that could not be reached.
[[noreturn]] void display_unavailable();

// The display the window library must be told of, or null when it finds it itself (X: the environment's).
const char* window_library_display();

// Held while the window is being made: the GL libraries swap the error handling for a moment then, and
// the runtime's own must never be installed in between.
void window_setup_lock();
void window_setup_unlock();
// The window library could not make the window (`what` is its own account): ends the program with exit
// code 1 and one line saying what the display lacks.
[[noreturn]] void window_setup_failed(const char* what);

// Makes the window library's connection (the current GL context's) report its loss like the runtime's
// own connections. Window thread, once the window exists.
void watch_current_gl_connection();
// The native window of the current GL context (0 when there is none).
uintptr_t current_gl_window();

} // namespace zantrel::platform
