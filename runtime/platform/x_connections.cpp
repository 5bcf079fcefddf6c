// The X set-up guard and the error handler that tells the runtime's quiet connections from the rest.
#include "platform/x_connections.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zantrel::platform {

namespace {
std::mutex setup_mutex;

std::once_flag handler_installed;
XErrorHandler previous_handler = nullptr;

// The quiet connections; read by the handler on whichever thread an error arrives.
std::mutex quiet_mutex;
std::vector<Display*> quiet_connections;

bool is_quiet(Display* dpy) {
    std::lock_guard lock(quiet_mutex);
    return std::find(quiet_connections.begin(), quiet_connections.end(), dpy) != quiet_connections.end();
}

int runtime_error_handler(Display* dpy, XErrorEvent* error) {
    if (is_quiet(dpy)) return 0;
    return previous_handler ? previous_handler(dpy, error) : 0;
}
} // namespace

void x_setup_lock() {
    setup_mutex.lock();
}

void x_setup_unlock() {
    setup_mutex.unlock();
}

void x_errors_install() {
    std::call_once(handler_installed, [] {
        x_setup_guard guard;
        previous_handler = XSetErrorHandler(runtime_error_handler);
    });
}

void* x_quiet_connection_open() {
    x_errors_install();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return nullptr;
    std::lock_guard lock(quiet_mutex);
    quiet_connections.push_back(dpy);
    return dpy;
}

void x_quiet_connection_close(void* connection) {
    auto* dpy = static_cast<Display*>(connection);
    if (!dpy) return;
    // Closing flushes the last requests, whose errors must still find the connection quiet.
    XCloseDisplay(dpy);
    // One entry only: a connection opened meanwhile may have been given the same address.
    std::lock_guard lock(quiet_mutex);
    const auto entry = std::find(quiet_connections.begin(), quiet_connections.end(), dpy);
    if (entry != quiet_connections.end()) quiet_connections.erase(entry);
}

} // namespace zantrel::platform
