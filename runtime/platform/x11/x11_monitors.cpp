// Monitors and full-screen placement on X. The queries that read the root window's properties go through
// a quiet connection of their own: a manager that has ended leaves _NET_SUPPORTING_WM_CHECK naming a
// window that is gone, and asking about it must cost nothing but the answer. Requests about the program's
// own window go through the window library's connection, in order with the library's own requests.
#include "platform/monitors.h"

#include "platform/x11/x11_connections.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>

namespace zantrel::platform {

namespace {

// The window library's connection: the current GL context's, looked up at run time.
Display* window_library_display() {
    using display_query = Display* (*)();
    static const auto query = reinterpret_cast<display_query>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    return query ? query() : nullptr;
}

struct quiet_connection {
    Display* dpy = static_cast<Display*>(x_quiet_connection_open());
    ~quiet_connection() { x_quiet_connection_close(dpy); }
    quiet_connection() = default;
    quiet_connection(const quiet_connection&) = delete;
    quiet_connection& operator=(const quiet_connection&) = delete;
};

bool randr_monitors(Display* dpy, monitor_list& list) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &event_base, &error_base)) return false;
    if (!XRRQueryVersion(dpy, &major, &minor) || major < 1 || (major == 1 && minor < 5)) return false;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    if (!monitors) return false;
    for (int i = 0; i < count && list.count < monitors_max; ++i)
        if (monitors[i].width > 0 && monitors[i].height > 0)
            list.rects[list.count++] = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
    XRRFreeMonitors(monitors);
    return list.count > 0;
}

bool xinerama_screens(Display* dpy, monitor_list& list) {
    int event_base = 0, error_base = 0;
    if (!XineramaQueryExtension(dpy, &event_base, &error_base) || !XineramaIsActive(dpy)) return false;
    int count = 0;
    XineramaScreenInfo* screens = XineramaQueryScreens(dpy, &count);
    if (!screens) return false;
    for (int i = 0; i < count && list.count < monitors_max; ++i)
        if (screens[i].width > 0 && screens[i].height > 0)
            list.rects[list.count++] = {screens[i].x_org, screens[i].y_org, screens[i].width,
                                        screens[i].height};
    XFree(screens);
    return list.count > 0;
}

// The single window a property of the given window names, or 0.
Window window_property(Display* dpy, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    if (XGetWindowProperty(dpy, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        named = Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return named;
}

bool atom_listed(Display* dpy, Window window, Atom property, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, window, property, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = Atom(atoms[i]) == wanted;
    }
    if (data) XFree(data);
    return found;
}

} // namespace

monitor_list display_monitors() {
    monitor_list list;
    Display* dpy = window_library_display();
    if (!dpy) return list;
    // A server whose Xinerama joins several X screens answers RandR for its first screen alone: there
    // the Xinerama screens, being more, are the monitors. Elsewhere Xinerama repeats RandR's monitors.
    monitor_list xinerama;
    const bool have_randr = randr_monitors(dpy, list);
    if (xinerama_screens(dpy, xinerama) && (!have_randr || xinerama.count > list.count)) return xinerama;
    if (have_randr) return list;
    list.count = 1;
    list.rects[0] = {0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    return list;
}

bool manager_takes_full_screen() {
    quiet_connection own;
    Display* dpy = own.dpy;
    if (!dpy) return false;
    // A live EWMH manager names a check window on the root, and that window names itself.
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Window root = DefaultRootWindow(dpy);
    const Window named = window_property(dpy, root, check);
    if (!named || window_property(dpy, named, check) != named) return false;
    return atom_listed(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False),
                       XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False));
}

window_place window_place_now(uintptr_t window) {
    window_place place;
    Display* dpy = window_library_display();
    if (!dpy || !window) return place;
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, Window(window), &attributes)) return place;
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy, Window(window), root, 0, 0, &x, &y, &child);
    place.client = {x, y, attributes.width, attributes.height};
    // The top-level holding the window: the child of the root on its way up.
    Window top = Window(window);
    for (;;) {
        Window root_return = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, top, &root_return, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (!parent || parent == root) break;
        top = parent;
    }
    if (top != Window(window)) {
        int top_x = 0, top_y = 0;
        XTranslateCoordinates(dpy, top, root, 0, 0, &top_x, &top_y, &child);
        place.inset_x = x - top_x;
        place.inset_y = y - top_y;
    }
    return place;
}

void window_move_resize(uintptr_t window, const screen_rect& request) {
    Display* dpy = window_library_display();
    if (!dpy || !window || request.width <= 0 || request.height <= 0) return;
    XMoveResizeWindow(dpy, Window(window), request.x, request.y, unsigned(request.width),
                      unsigned(request.height));
    XFlush(dpy);
}

void manager_full_screen(uintptr_t window, bool on) {
    Display* dpy = window_library_display();
    if (!dpy || !window) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0; // add, remove
    event.xclient.data.l[1] = long(XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1; // asked for by the application
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(dpy);
}

// Full screen here is the program's own doing: nothing takes the window out of it behind its back.
bool full_screen_left_by_system() {
    return false;
}

} // namespace zantrel::platform
