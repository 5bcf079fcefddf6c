// Lock states from the XKB indicators, held modifiers from the X key map, over a private connection
// that is opened on first use and shared under a mutex by the threads that ask. The server tells the
// connection whenever an indicator or the keyboard's description changes, so the lock states are asked
// for again only after such a notice: the housekeeping thread's sync, thirty times a second, then costs
// one look at the connection instead of three round trips to the server.
#include "platform/keyboard_state.h"

#include "platform/x11/x11_connections.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>

namespace zantrel::platform {

namespace {
std::mutex connection_mutex;
Display* connection = nullptr;
bool connection_tried = false;
// Whether the server sends the notices, and whether one came (or none was ever asked for) since the
// states below were read.
bool notices_selected = false;
bool states_stale = true;
lock_states known_states;

Display* keyboard_connection() {
    if (!connection_tried) {
        connection_tried = true;
        // A lost server must find the runtime's handlers, not Xlib's, which end the process from here.
        x_errors_install();
        x_setup_guard guard;
        connection = XOpenDisplay(nullptr);
        x_connection_watch(connection);
        if (connection) {
            constexpr unsigned long notices = XkbIndicatorStateNotifyMask | XkbIndicatorMapNotifyMask |
                                              XkbNamesNotifyMask | XkbNewKeyboardNotifyMask;
            notices_selected = XkbSelectEvents(connection, XkbUseCoreKbd, notices, notices) == True;
        }
    }
    return connection;
}

// Takes every event that has reached the connection; any of them (an XKB notice, or a key mapping
// change, which every client is told of) means the indicators must be read again.
void take_notices(Display* display) {
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        states_stale = true;
    }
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
    // The map's bytes are bit sets: read as unsigned, whatever the signedness of char here.
    return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1u;
}
} // namespace

lock_states read_lock_states() {
    std::lock_guard lock(connection_mutex);
    Display* display = keyboard_connection();
    if (!display) return {};
    take_notices(display);
    if (!notices_selected || states_stale) {
        // Stale from here on only if a notice comes, which it does for a change during these reads too.
        states_stale = false;
        known_states.scroll_lock = indicator_on(display, "Scroll Lock");
        known_states.caps_lock = indicator_on(display, "Caps Lock");
        known_states.num_lock = indicator_on(display, "Num Lock");
    }
    return known_states;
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
