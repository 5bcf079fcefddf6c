// X side of the window layer. The second connection sees the same key events as freeglut's, so the
// Pause key (and Control+Pause, which is Break) can be caught although freeglut ignores them.
#include "platform/window_system.h"

#include "platform/x_connections.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>

namespace zantrel::platform {

namespace {
Display* watch_connection = nullptr;
Display* check_connection = nullptr;
bool break_held = false; // what the last Pause-key press was delivered as
} // namespace

bool display_available() {
    x_setup_guard guard;
    if (!check_connection) check_connection = XOpenDisplay(nullptr);
    return check_connection != nullptr;
}

void display_check_done() {
    x_setup_guard guard;
    if (check_connection) XCloseDisplay(check_connection);
    check_connection = nullptr;
}

uintptr_t current_gl_window() {
    // Looked up at run time: the GL library is already loaded by the window library.
    using drawable_query = unsigned long (*)();
    static const auto query = reinterpret_cast<drawable_query>(dlsym(RTLD_DEFAULT, "glXGetCurrentDrawable"));
    return query ? uintptr_t(query()) : 0;
}

bool break_keys_watch(uintptr_t window) {
    if (window == 0) return false;
    if (!watch_connection) {
        x_setup_guard guard;
        watch_connection = XOpenDisplay(nullptr);
    }
    if (!watch_connection) return false;
    XSelectInput(watch_connection, Window(window), KeyPressMask | KeyReleaseMask);
    XFlush(watch_connection);
    return true;
}

void break_keys_poll(break_key_handler handler) {
    if (!watch_connection) return;
    while (XPending(watch_connection) > 0) {
        XEvent event;
        XNextEvent(watch_connection, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const KeySym symbol = XkbKeycodeToKeysym(watch_connection, KeyCode(event.xkey.keycode), 0, 0);
        if (symbol != XK_Pause && symbol != XK_Break) continue;
        if (event.type == KeyPress) {
            // Auto-repeat sends press/release pairs; the release of a pair is dropped below.
            break_held = symbol == XK_Break || (event.xkey.state & ControlMask) != 0;
            handler(break_held ? break_key::control_break : break_key::pause, true);
        } else {
            if (XPending(watch_connection) > 0) {
                XEvent next;
                XPeekEvent(watch_connection, &next);
                if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode &&
                    next.xkey.time == event.xkey.time)
                    continue;
            }
            handler(break_held ? break_key::control_break : break_key::pause, false);
        }
    }
}

} // namespace zantrel::platform
