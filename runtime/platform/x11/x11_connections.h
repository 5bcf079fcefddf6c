// X connections the runtime opens beside the window library's, the set-up guard, and the process-wide
// X error handlers. Xlib sends the errors of every connection to one handler: the runtime's own quiet
// connections (the message boxes') ignore theirs, so that a request that races with the window manager
// (focusing a box it has just hidden, say) costs nothing but the request; any other error, and a lost
// connection on any of them, ends the program through the process's single end with one line on
// standard error.
#pragma once

namespace zantrel::platform {

// Held while the window is being made: the GL libraries swap Xlib's error handler for a moment then,
// and the runtime's handler must never be installed in between.
void x_setup_lock();
void x_setup_unlock();

struct x_setup_guard {
    x_setup_guard() { x_setup_lock(); }
    ~x_setup_guard() { x_setup_unlock(); }
    x_setup_guard(const x_setup_guard&) = delete;
    x_setup_guard& operator=(const x_setup_guard&) = delete;
};

// Installs the runtime's X error and lost-connection handlers; once per process, before the first
// connection is opened (later calls do nothing). Not while holding the set-up guard.
void x_errors_install();
// Makes a lost `connection` (a Display*) end the program even if a library replaced the process-wide
// lost-connection handler (where Xlib lets each connection have its own ending).
void x_connection_watch(void* connection);
// Opens a connection to the display named by the environment whose errors are ignored (null on
// failure), and closes it.
void* x_quiet_connection_open();
void x_quiet_connection_close(void* connection);

// The window library could not make the window on the display named by the environment (`what` is its
// own account): ends the program with exit code 1 and one line saying what the display lacks.
[[noreturn]] void x_window_setup_failed(const char* what);
} // namespace zantrel::platform
