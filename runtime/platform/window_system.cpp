// X side of the window layer. freeglut drops the Pause key (and Control+Pause, which is Break), so the
// key events the window library reads from its own connection are noted as they arrive; the Pause and
// Break ones are handed on once the window library has dealt with every key before them, which keeps
// them in order with the keys that freeglut does deliver.
#include "platform/window_system.h"

#include "platform/x_connections.h"

#include <deque>
#include <optional>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>

// Xlib's extension interface (the hook on event conversion); its min and max macros are not wanted.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zantrel::platform {

namespace {
Display* check_connection = nullptr;
bool break_held = false; // what the last Pause-key press was delivered as

// The window library's connection and window, once watched.
Display* watched_display = nullptr;
Window watched_window = 0;

using wire_converter = Bool (*)(Display*, XEvent*, xEvent*);
wire_converter original_press = nullptr;
wire_converter original_release = nullptr;

struct key_record {
    int type;
    unsigned keycode;
    unsigned state;
    Time time;
};
// Key events of the window in the order the connection read them. Only the window thread reads the
// window library's connection, and Xlib converts events on the thread that reads them, so these are
// touched on the window thread alone and need no lock.
std::deque<key_record> records;

// Called by Xlib for every key event it reads from the connection, just before queueing it.
Bool note_key_event(Display* dpy, XEvent* event, xEvent* wire) {
    const wire_converter original = (wire->u.u.type & 0x7f) == KeyPress ? original_press : original_release;
    const Bool converted = original(dpy, event, wire);
    if (converted && event->xkey.window == watched_window) {
        records.push_back({event->type, event->xkey.keycode, event->xkey.state, event->xkey.time});
    }
    return converted;
}

// Counts the window's key events still waiting in the connection's queue; never picks one.
Bool count_waiting_key(Display*, XEvent* event, XPointer counter) {
    if ((event->type == KeyPress || event->type == KeyRelease) && event->xkey.window == watched_window)
        ++*reinterpret_cast<size_t*>(counter);
    return False;
}

bool is_break_key(unsigned keycode) {
    const KeySym symbol = XkbKeycodeToKeysym(watched_display, KeyCode(keycode), 0, 0);
    return symbol == XK_Pause || symbol == XK_Break;
}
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
    if (window == 0 || watched_display) return watched_display != nullptr;
    // The window library's connection is the current GL context's; looked up at run time like the window.
    using display_query = Display* (*)();
    static const auto query = reinterpret_cast<display_query>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    Display* dpy = query ? query() : nullptr;
    if (!dpy) return false;
    watched_window = Window(window);
    original_press = XESetWireToEvent(dpy, KeyPress, note_key_event);
    original_release = XESetWireToEvent(dpy, KeyRelease, note_key_event);
    if (!original_press || !original_release) {
        XESetWireToEvent(dpy, KeyPress, original_press);
        XESetWireToEvent(dpy, KeyRelease, original_release);
        return false;
    }
    watched_display = dpy;
    return true;
}

void break_keys_poll(break_key_handler handler) {
    if (!watched_display) return;
    // Everything noted but no longer queued has been handled by the window library, in reading order.
    size_t waiting = 0;
    XEvent unused;
    XCheckIfEvent(watched_display, &unused, count_waiting_key, reinterpret_cast<XPointer>(&waiting));
    std::vector<key_record> handled;
    std::optional<key_record> following;
    {
        const size_t count = records.size() > waiting ? records.size() - waiting : 0;
        handled.assign(records.begin(), records.begin() + std::ptrdiff_t(count));
        records.erase(records.begin(), records.begin() + std::ptrdiff_t(count));
        if (!records.empty()) following = records.front();
    }
    for (size_t i = 0; i < handled.size(); ++i) {
        const key_record& event = handled[i];
        if (!is_break_key(event.keycode)) continue;
        if (event.type == KeyPress) {
            break_held = XkbKeycodeToKeysym(watched_display, KeyCode(event.keycode), 0, 0) == XK_Break ||
                         (event.state & ControlMask) != 0;
            handler(break_held ? break_key::control_break : break_key::pause, true);
            continue;
        }
        // Auto-repeat sends press/release pairs with one time stamp; the release of a pair is dropped.
        const key_record* next = i + 1 < handled.size() ? &handled[i + 1] : following ? &*following : nullptr;
        if (next && next->type == KeyPress && next->keycode == event.keycode && next->time == event.time)
            continue;
        handler(break_held ? break_key::control_break : break_key::pause, false);
    }
}

} // namespace zantrel::platform
