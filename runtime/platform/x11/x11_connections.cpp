// The X set-up guard, and the handlers that keep quiet connections quiet and end the program once, with
// one line, when the X server refuses a request of any other connection or any connection is lost.
#include "platform/x11/x11_connections.h"

#include "platform/process.h"

#include <X11/Xlib.h>

// Xlib's extension list, for naming an extension's request in an error line; its min and max macros
// are not wanted.
#include <X11/Xlibint.h>
#undef min
#undef max

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

namespace zantrel::platform {

namespace {
std::mutex setup_mutex;

std::once_flag handlers_installed;

// The quiet connections; read by the handler on whichever thread an error arrives.
std::mutex quiet_mutex;
std::vector<Display*> quiet_connections;

bool is_quiet(Display* dpy) {
    std::lock_guard lock(quiet_mutex);
    return std::find(quiet_connections.begin(), quiet_connections.end(), dpy) != quiet_connections.end();
}

const char* name_of(Display* dpy) {
    const char* name = dpy ? DisplayString(dpy) : nullptr;
    return name && *name ? name : XDisplayName(nullptr);
}

// The request's name as Xlib's own error report gives it ("X_GLXCreateNewContext"), from the local
// error database only: the connection may not be used from inside its error handler.
void request_name(Display* dpy, const XErrorEvent& error, char* out, int size) {
    char number[32];
    if (error.request_code < 128) {
        std::snprintf(number, sizeof number, "%d", error.request_code);
        XGetErrorDatabaseText(dpy, "XRequest", number, number, out, size);
        return;
    }
    for (const _XExtension* ext = dpy->ext_procs; ext; ext = ext->next) {
        if (ext->codes.major_opcode != error.request_code || !ext->name) continue;
        char key[96];
        std::snprintf(key, sizeof key, "%s.%d", ext->name, error.minor_code);
        std::snprintf(number, sizeof number, "%s request %d", ext->name, error.minor_code);
        XGetErrorDatabaseText(dpy, "XRequest", key, number, out, size);
        return;
    }
    std::snprintf(out, size_t(size), "request %d.%d", error.request_code, error.minor_code);
}

int runtime_error_handler(Display* dpy, XErrorEvent* error) {
    if (is_quiet(dpy)) return 0;
    char request[96], reason[160], line[400];
    request_name(dpy, *error, request, sizeof request);
    XGetErrorText(dpy, error->error_code, reason, sizeof reason);
    std::snprintf(line, sizeof line, "zantrel: the X server on display %s refused %s: %s\n", name_of(dpy),
                  request, reason);
    end_process(1, line);
}

[[noreturn]] void end_for_lost_connection(Display* dpy) {
    char line[300];
    std::snprintf(line, sizeof line, "zantrel: lost the connection to display %s\n", name_of(dpy));
    end_process(1, line);
}

// Xlib requires that this never returns; the process ends, or is already ending, under it.
int runtime_io_error_handler(Display* dpy) {
    end_for_lost_connection(dpy);
}

#ifdef ZANTREL_HAVE_X_IO_EXIT_HANDLER
void runtime_io_error_exit(Display* dpy, void*) {
    end_for_lost_connection(dpy);
}
#endif

bool indirect_rendering_asked() {
    const char* value = std::getenv("LIBGL_ALWAYS_INDIRECT");
    if (!value || !*value) return false;
    for (const char* no : {"0", "false", "no", "n", "f"})
        if (strcasecmp(value, no) == 0) return false;
    return true;
}
} // namespace

void x_setup_lock() {
    setup_mutex.lock();
}

void x_setup_unlock() {
    setup_mutex.unlock();
}

void x_errors_install() {
    std::call_once(handlers_installed, [] {
        x_setup_guard guard;
        XSetErrorHandler(runtime_error_handler);
        XSetIOErrorHandler(runtime_io_error_handler);
    });
}

void x_connection_watch(void* connection) {
#ifdef ZANTREL_HAVE_X_IO_EXIT_HANDLER
    if (connection) XSetIOErrorExitHandler(static_cast<Display*>(connection), runtime_io_error_exit, nullptr);
#else
    (void)connection;
#endif
}

void* x_quiet_connection_open() {
    x_errors_install();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return nullptr;
    x_connection_watch(dpy);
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

void x_window_setup_failed(const char* what) {
    const char* display_name = XDisplayName(nullptr);
    // The window library cannot make a context on a server that has just gone, and says only that: a
    // server that can no longer be reached is the lost connection it is.
    if (Display* still_there = XOpenDisplay(nullptr))
        XCloseDisplay(still_there);
    else
        end_for_lost_connection(nullptr);
    char line[600];
    if (indirect_rendering_asked()) {
        std::snprintf(line, sizeof line,
                      "zantrel: cannot show the window: the X server on display %s offers no indirect "
                      "OpenGL rendering, which LIBGL_ALWAYS_INDIRECT asks for (unset it, or start the "
                      "server with +iglx)\n",
                      display_name);
    } else {
        // The window library's own account, kept on the one line.
        std::string text = what ? what : "";
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::snprintf(line, sizeof line, "zantrel: cannot show the window on display %s: %s\n", display_name,
                      text.c_str());
    }
    end_process(1, line);
}

} // namespace zantrel::platform
