// X connections the runtime opens beside the window library's: the set-up guard, and the process-wide
// X error handler. Xlib sends the errors of every connection to one handler, whose default ends the
// process; the runtime's own connections (the message boxes') are quiet, so that a request that races
// with the window manager (focusing a box it has just hidden, say) costs nothing but the request.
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

// Installs the error handler that keeps quiet connections quiet and hands every other error to the
// handler that was there before; once per process, first on the window thread before any window.
void x_errors_install();
// Opens a connection to the display named by the environment whose errors are ignored (null on
// failure), and closes it.
void* x_quiet_connection_open();
void x_quiet_connection_close(void* connection);

} // namespace zantrel::platform
