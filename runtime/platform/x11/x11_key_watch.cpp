// The key events the window library reads on its own X connection, noted as Xlib converts them and
// handed on once the window library has taken them from its queue, so they keep their order with
// everything else the window handles. Each is named from the X event itself (keycode and modifier
// state) rather than from what the window library's callbacks make of it.
#include "platform/key_watch.h"

#include "platform/x11/x11_key_translation.h"

#include <deque>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

// Xlib's extension interface (the hook on event conversion); its min and max macros are not wanted.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zantrel::platform {

namespace {

// The window library's connection and window, once watched.
Display* watched_display = nullptr;
Window watched_window = 0;

using wire_converter = Bool (*)(Display*, XEvent*, xEvent*);
wire_converter original_press = nullptr;
wire_converter original_release = nullptr;
void (*noted_hook)() = nullptr;

// Key events of the window in the order the connection read them. Only the window thread reads the
// window library's connection, and Xlib converts events on the thread that reads them, so these (and
// everything else here) are touched on the window thread alone and need no lock.
std::deque<x_key_record> records;
x_pressed_keys pressed;

// Called by Xlib for every key event it reads from the connection, just before queueing it.
Bool note_key_event(Display* dpy, XEvent* event, xEvent* wire) {
    const wire_converter original = (wire->u.u.type & 0x7f) == KeyPress ? original_press : original_release;
    const Bool converted = original(dpy, event, wire);
    if (converted && event->xkey.window == watched_window) {
        records.push_back(
            {event->type == KeyPress, event->xkey.keycode, event->xkey.state, event->xkey.time});
        if (noted_hook) noted_hook();
    }
    return converted;
}

// Notes a key event of the window that Xlib read before the hook was in place; never picks one.
Bool note_queued_key(Display*, XEvent* event, XPointer) {
    if ((event->type == KeyPress || event->type == KeyRelease) && event->xkey.window == watched_window)
        records.push_back(
            {event->type == KeyPress, event->xkey.keycode, event->xkey.state, event->xkey.time});
    return False;
}

// Counts the window's key events still waiting in the connection's queue; never picks one.
Bool count_waiting_key(Display*, XEvent* event, XPointer counter) {
    if ((event->type == KeyPress || event->type == KeyRelease) && event->xkey.window == watched_window)
        ++*reinterpret_cast<size_t*>(counter);
    return False;
}

// The keysym the key types with the event's modifiers but Control, with Caps Lock applied as Xlib
// applies it where the key's type leaves it over.
KeySym typed_keysym(const x_key_record& event) {
    const unsigned state = event.state & ~unsigned(ControlMask);
    unsigned consumed = 0;
    KeySym symbol = NoSymbol;
    if (!XkbLookupKeySym(watched_display, KeyCode(event.keycode), state, &consumed, &symbol)) return NoSymbol;
    if ((state & LockMask) && !(consumed & LockMask)) {
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(symbol, &lower, &upper);
        symbol = upper;
    }
    return symbol;
}

key_event describe(const x_key_record& event) {
    const KeySym base = XkbKeycodeToKeysym(watched_display, KeyCode(event.keycode), 0, 0);
    return describe_x_key(base, typed_keysym(event), (event.state & ControlMask) != 0, event.press);
}

} // namespace

bool key_watch_start(uintptr_t window) {
    if (window == 0 || watched_display) return watched_display != nullptr;
    // The window library's connection is the current GL context's; looked up at run time like the window.
    using display_query = Display* (*)();
    static const auto query = reinterpret_cast<display_query>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    Display* dpy = query ? query() : nullptr;
    if (!dpy) return false;
    watched_window = Window(window);
    // A key typed as soon as the window shows may already sit in the connection's queue, read while the
    // window was being made: noted first, in queue order, so that it is not lost. Nothing reads the
    // connection between this scan and the hook.
    XEvent unused;
    XCheckIfEvent(dpy, &unused, note_queued_key, nullptr);
    original_press = XESetWireToEvent(dpy, KeyPress, note_key_event);
    original_release = XESetWireToEvent(dpy, KeyRelease, note_key_event);
    if (!original_press || !original_release) {
        XESetWireToEvent(dpy, KeyPress, original_press);
        XESetWireToEvent(dpy, KeyRelease, original_release);
        records.clear();
        return false;
    }
    // A held key's repeats as presses alone, as the key handlers expect them; where the server cannot,
    // its release-press pairs are told apart by their time stamps instead.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(dpy, True, &detectable);
    watched_display = dpy;
    return true;
}

void key_watch_on_noted(void (*hook)()) {
    noted_hook = hook;
}

std::size_t key_watch_noted() {
    return records.size();
}

bool key_watch_running() {
    return watched_display != nullptr;
}

void key_watch_poll(key_event_handler handler) {
    // With nothing noted there is nothing to hand on, and no need to look through the queue (which
    // would also read from the connection, a system call each time the window thread comes by).
    if (!watched_display || records.empty()) return;
    // Everything noted but no longer queued has been taken by the window library, in reading order.
    size_t waiting = 0;
    XEvent unused;
    XCheckIfEvent(watched_display, &unused, count_waiting_key, reinterpret_cast<XPointer>(&waiting));
    const size_t count = records.size() > waiting ? records.size() - waiting : 0;
    if (count == 0) return;
    const std::vector<x_key_record> handled(records.begin(), records.begin() + std::ptrdiff_t(count));
    records.erase(records.begin(), records.begin() + std::ptrdiff_t(count));
    const x_key_record* following = records.empty() ? nullptr : &records.front();
    x_key_records_deliver(handled, following, pressed, describe, handler);
}

} // namespace zantrel::platform
