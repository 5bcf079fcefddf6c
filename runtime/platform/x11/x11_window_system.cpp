// X side of the window layer: whether a display can be reached, and the native window behind the
// window library's GL context. The window's key events are read in x_key_watch.cpp.
#include "platform/window_system.h"

#include "platform/process.h"
#include "platform/x11/x11_connections.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace zantrel::platform {

namespace {
Display* check_connection = nullptr;
} // namespace

void window_system_threads_prepare() {
    static const bool done = XInitThreads() != 0;
    (void)done;
}

void window_system_errors_install() {
    x_errors_install();
}

bool display_available() {
    x_errors_install();
    x_setup_guard guard;
    if (!check_connection) {
        check_connection = XOpenDisplay(nullptr);
        x_connection_watch(check_connection);
    }
    return check_connection != nullptr;
}

void display_check_done() {
    x_setup_guard guard;
    if (check_connection) XCloseDisplay(check_connection);
    check_connection = nullptr;
}

void display_unavailable() {
    const char* name = std::getenv("DISPLAY");
    char line[400];
    std::snprintf(line, sizeof line, "zantrel: cannot open the X display \"%s\"; a running X server is needed\n",
                  name ? name : "");
    end_process(1, line);
}

const char* window_library_display() {
    return nullptr;
}

void window_setup_lock() {
    x_setup_lock();
}

void window_setup_unlock() {
    x_setup_unlock();
}

void window_setup_failed(const char* what) {
    x_window_setup_failed(what);
}

void watch_current_gl_connection() {
    using display_query = Display* (*)();
    static const auto query = reinterpret_cast<display_query>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    if (query) x_connection_watch(query());
}

uintptr_t current_gl_window() {
    // Looked up at run time: the GL library is already loaded by the window library.
    using drawable_query = unsigned long (*)();
    static const auto query = reinterpret_cast<drawable_query>(dlsym(RTLD_DEFAULT, "glXGetCurrentDrawable"));
    return query ? uintptr_t(query()) : 0;
}

} // namespace zantrel::platform
