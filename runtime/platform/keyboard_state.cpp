// Lock states from the XKB indicators, held modifiers from the X key map, over a private connection
// that is opened on first use and shared under a mutex by the threads that ask.
#include "platform/keyboard_state.h"

#include "platform/x_connections.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>

namespace zantrel::platform {

namespace {
std::mutex connection_mutex;
Display* connection = nullptr;
bool connection_tried = false;

Display* keyboard_connection() {
    if (!connection_tried) {
        connection_tried = true;
        // A lost server must find the runtime's handlers, not Xlib's, which end the process from here.
        x_errors_install();
        x_setup_guard guard;
        connection = XOpenDisplay(nullptr);
        x_connection_watch(connection);
    }
    return connection;
}

bool indicator_on(Display* display, const char* name) {
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) return false;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
    return on != False;
}

bool key_held(Display* display, const char keys[32], KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) return false;
    return (keys[code / 8] >> (code % 8)) & 1;
}
} // namespace

lock_states read_lock_states() {
    std::lock_guard lock(connection_mutex);
    lock_states states;
    Display* display = keyboard_connection();
    if (!display) return states;
    states.scroll_lock = indicator_on(display, "Scroll Lock");
    states.caps_lock = indicator_on(display, "Caps Lock");
    states.num_lock = indicator_on(display, "Num Lock");
    return states;
}

held_modifiers read_held_modifiers() {
    std::lock_guard lock(connection_mutex);
    held_modifiers held;
    Display* display = keyboard_connection();
    if (!display) return held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    held.scroll_lock = key_held(display, keys, XK_Scroll_Lock);
    held.left_shift = key_held(display, keys, XK_Shift_L);
    held.right_shift = key_held(display, keys, XK_Shift_R);
    held.left_control = key_held(display, keys, XK_Control_L);
    held.right_control = key_held(display, keys, XK_Control_R);
    held.left_alt = key_held(display, keys, XK_Alt_L);
    held.right_alt = key_held(display, keys, XK_Alt_R);
    return held;
}

} // namespace zantrel::platform
