// What the window layer needs from X beyond freeglut: the native window behind the current GL
// context and whether a display can be reached. The window's keys are in key_watch.h.
#pragma once
#include <cstdint>

namespace zantrel::platform {

// True when the X display named by the environment can be opened. The test connection stays open
// until display_check_done: an X server that loses its last client resets itself, and a connection
// made during the reset fails.
bool display_available();
void display_check_done();
// Makes the window library's connection (the current GL context's) report its loss like the runtime's
// own connections. Window thread, once the window exists.
void watch_current_gl_connection();
// The native window of the current GL context (0 when there is none).
uintptr_t current_gl_window();

} // namespace zantrel::platform
