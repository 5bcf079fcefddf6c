// Window-management probes on Xlib and XTest.
#include "window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>

namespace zantrel::probe {

namespace {
// Inspects windows and drives the window manager through Xlib and XTest, and can also play a
// minimal manager itself. The free functions work on the caller's display: the queries walk the
// window tree or read properties, and the requests go to the root window as client messages, where
// a manager picks them up. Such a request has reached the server when its function returns, but
// the manager acts on it later, so callers have to poll for the effect. configure_counter and
// fixed_size_manager use a connection they hold themselves, which keeps their events out of the
// caller's queue.
Display* x(display& d) {
    return static_cast<Display*>(d.handle());
}

Atom atom(Display* dpy, const char* name) {
    return XInternAtom(dpy, name, False);
}

// Xlib returns format 32 data as an array of C longs even where a long has 64 bits, so the cast
// must not be to a 32-bit type. A property that is missing or of another type gives an empty list,
// and at most 1024 values are read.
std::vector<unsigned long> long_property(Display* dpy, Window w, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

// Gives 0 for the root window as well as on failure, which is what ends the upward walks in
// has_focus and top_level_of.
Window parent_of(Display* dpy, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

// The server lists children from the bottom of the stack to the top; stacked_above relies on that
// order.
std::vector<Window> children_of(Display* dpy, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> list;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return list;
    list.assign(children, children + count);
    if (children) XFree(children);
    return list;
}

// The window member names the window the message is about, while the event itself is sent to the
// root. The two substructure masks make it reach the client that manages the root's children. The
// fifth data word stays 0.
void send_to_root(Display* dpy, Window w, const char* message, long l0, long l1, long l2, long l3) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(dpy, message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(dpy, False);
}

// An Xlib error handler gets no user data, so the result has to pass through a variable at file
// scope.
bool redirect_refused = false;
int note_refusal(Display*, XErrorEvent*) {
    redirect_refused = true;
    return 0;
}
} // namespace

// all_event_masks joins what all clients have selected on the root. Only one client at a time can
// hold the redirect mask, so its presence means that some manager runs, a fixed_size_manager
// included.
bool window_manager_running(display& d) {
    XWindowAttributes root{};
    return XGetWindowAttributes(x(d), DefaultRootWindow(x(d)), &root) &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

// In EWMH the root's property names a window that must name itself through the same property. The
// manager counts as ready only when both are set and agree.
bool ewmh_manager_ready(display& d) {
    Display* dpy = x(d);
    const Atom check = atom(dpy, "_NET_SUPPORTING_WM_CHECK");
    const auto on_root = long_property(dpy, DefaultRootWindow(dpy), check, XA_WINDOW);
    if (on_root.empty()) return false;
    const auto on_child = long_property(dpy, Window(on_root[0]), check, XA_WINDOW);
    return !on_child.empty() && on_child[0] == on_root[0];
}

// Without a manager the server maps the window directly, so this also gives true then.
bool manager_shows_new_windows(display& d, int timeout_ms) {
    Display* dpy = x(d);
    const auto started = std::chrono::steady_clock::now();
    const auto waited_ms = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    // Each try maps a fresh window: a request the manager has not seen is the traffic that wakes it.
    for (;;) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 16, 16, 0, 0, 0);
        XStoreName(dpy, w, "window probe: manager check");
        XMapWindow(dpy, w);
        XSync(dpy, False);
        bool shown = false;
        // One try lasts up to 25 x 10 ms = 250 ms. The timeout is looked at only between tries, so
        // a timeout of 0 still makes one full try and the call can run over by about that much.
        for (int i = 0; i < 25 && !shown; ++i) {
            XWindowAttributes attributes{};
            shown = XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable;
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XDestroyWindow(dpy, w);
        XSync(dpy, False);
        if (shown) return true;
        if (waited_ms() >= timeout_ms) return false;
    }
}

std::vector<unsigned long> root_properties(display& d) {
    int count = 0;
    Atom* list = XListProperties(x(d), DefaultRootWindow(x(d)), &count);
    std::vector<unsigned long> properties(list, list + count);
    if (list) XFree(list);
    return properties;
}

// Pass a list taken earlier with root_properties. A property that was in it stays even if its
// value has changed since; only names that are new are deleted.
void remove_root_properties_added_since(display& d, const std::vector<unsigned long>& before) {
    for (unsigned long property : root_properties(d))
        if (std::find(before.begin(), before.end(), property) == before.end())
            XDeleteProperty(x(d), DefaultRootWindow(x(d)), Atom(property));
    XSync(x(d), False);
}

window_id transient_for(display& d, window_id w) {
    Window owner = 0;
    return XGetTransientForHint(x(d), Window(w), &owner) ? owner : 0;
}

std::pair<std::string, std::string> window_class(display& d, window_id w) {
    XClassHint hint{};
    if (!XGetClassHint(x(d), Window(w), &hint)) return {};
    // The instance name comes first and the class second. Both are copied here because the strings
    // belong to Xlib's allocation, freed below.
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                              hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

std::vector<std::string> atom_list(display& d, window_id w, const std::string& property) {
    Display* dpy = x(d);
    std::vector<std::string> names;
    for (unsigned long a : long_property(dpy, Window(w), atom(dpy, property.c_str()), XA_ATOM)) {
        if (char* name = XGetAtomName(dpy, Atom(a))) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

// The length is asked for in 32-bit units, so 1024 of them allow up to 4096 bytes; a longer value
// is cut there. A property of another type gives an empty string.
std::string utf8_property(display& d, window_id w, const std::string& property) {
    Display* dpy = x(d);
    std::string value;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, Window(w), atom(dpy, property.c_str()), 0, 1024, False,
                           atom(dpy, "UTF8_STRING"), &actual, &format, &count, &after, &data) == Success &&
        data && format == 8)
        value.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return value;
}

// When the window states only one of the two limits, the other keeps the default of size_limits;
// nullopt means it states neither.
std::optional<size_limits> window_size_limits(display& d, window_id w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(x(d), Window(w), &hints, &supplied) || !(hints.flags & (PMinSize | PMaxSize)))
        return std::nullopt;
    size_limits limits;
    if (hints.flags & PMinSize) limits.minimum = {hints.min_width, hints.min_height};
    if (hints.flags & PMaxSize) limits.maximum = {hints.max_width, hints.max_height};
    return limits;
}

window_id input_focus(display& d) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x(d), &focus, &revert);
    return focus;
}

// The focus may sit on a window inside w, so the walk climbs from the focused window towards the
// root. Values 0 and 1 are None and PointerRoot, which are no real windows and end the loop.
bool has_focus(display& d, window_id w) {
    Display* dpy = x(d);
    for (Window at = Window(input_focus(d)); at > 1; at = parent_of(dpy, at))
        if (at == Window(w)) return true;
    return false;
}

// Climbs until the next parent is the root. Under a manager that reparents, the result is the
// frame around w; otherwise it is w itself, which title_bar_close_button uses to tell the two
// cases apart.
window_id top_level_of(display& d, window_id w) {
    Display* dpy = x(d);
    const Window root = DefaultRootWindow(dpy);
    Window at = Window(w);
    for (Window up = parent_of(dpy, at); up && up != root; up = parent_of(dpy, at))
        at = up;
    return at;
}

// Stacking order compares only siblings, so both windows are first replaced by their top-level
// ancestors. With root children A, C, B from the bottom, A has index 0 and B has 2, so B is above
// A. Two windows in the same frame share an index and give false.
bool stacked_above(display& d, window_id a, window_id b) {
    Display* dpy = x(d);
    const Window top_a = Window(top_level_of(d, a)), top_b = Window(top_level_of(d, b));
    int index_a = -1, index_b = -1, index = 0;
    for (Window child : children_of(dpy, DefaultRootWindow(dpy))) { // bottom first
        if (child == top_a) index_a = index;
        if (child == top_b) index_b = index;
        ++index;
    }
    return index_a >= 0 && index_b >= 0 && index_a > index_b;
}

// Translating the window's own origin to root coordinates works through any frame, whereas the
// position in its attributes is relative to its parent.
point screen_position(display& d, window_id w) {
    point p;
    Window child = 0;
    XTranslateCoordinates(x(d), Window(w), DefaultRootWindow(x(d)), 0, 0, &p.x, &p.y, &child);
    return p;
}

// Judges the client area without its frame. A window 300 wide at x = -300 ends at 0 and is off the
// screen; at x = -299 one column is still on it.
bool off_the_screen(display& d, window_id w) {
    Display* dpy = x(d);
    const point at = screen_position(d, w);
    const size s = client_size(d, w);
    return at.x + s.width <= 0 || at.y + s.height <= 0 || at.x >= DisplayWidth(dpy, DefaultScreen(dpy)) ||
           at.y >= DisplayHeight(dpy, DefaultScreen(dpy));
}

void request_maximise(display& d, window_id w) {
    Display* dpy = x(d);
    // Both directions travel in one message, so the manager gets them as a single change.
    send_to_root(dpy, Window(w), "_NET_WM_STATE", 1 /* add */,
                 long(atom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT")),
                 long(atom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ")), 2 /* from a pager or user tool */);
}

void request_close_through_manager(display& d, window_id w) {
    send_to_root(x(d), Window(w), "_NET_CLOSE_WINDOW", CurrentTime, 2, 0, 0);
}

std::optional<point> title_bar_close_button(display& d, window_id w) {
    Display* dpy = x(d);
    const Window frame = Window(top_level_of(d, w));
    if (frame == Window(w)) return std::nullopt;
    const point client = screen_position(d, w);
    // The title bar is a window of the frame that lies wholly above the client; its buttons are small
    // windows inside it, the close button the rightmost one shown.
    std::optional<point> best;
    // A std::function because the lambda has to call itself by name.
    std::function<void(Window)> visit = [&](Window at) {
        for (Window child : children_of(dpy, at)) {
            if (child == Window(w)) continue;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(dpy, child, &attributes) || attributes.map_state != IsViewable)
                continue;
            const point p = screen_position(d, child);
            // A button measures 6 to 24 pixels each way and ends no lower than the client's top
            // edge. With the client at y = 30, a 16 x 16 window at y = 7 ends at 23 and passes; at
            // y = 20 it ends at 36 and does not.
            const bool button = attributes.width <= 24 && attributes.height <= 24 && attributes.width >= 6 &&
                                attributes.height >= 6 && p.y + attributes.height <= client.y;
            const point centre{p.x + attributes.width / 2, p.y + attributes.height / 2};
            if (button && (!best || centre.x > best->x)) best = centre;
            // Descends whether or not the child passed as a button: the title bar is too wide to
            // pass, yet holds the buttons.
            visit(child);
        }
    };
    visit(frame);
    return best;
}

// Each step is synced and followed by a pause, so the window under the pointer can take in the
// move before the press, and the press before the release.
void click_at(display& d, point p) {
    Display* dpy = x(d);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), p.x, p.y, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
}

configure_counter::configure_counter(window_id w) : window_(w) {
    if (!own_.connected()) return;
    // Event masks are kept per client, so this selection does not disturb the program's own. The
    // sync makes it take effect before the constructor returns, so changes made after that are
    // counted.
    XSelectInput(x(own_), Window(w), StructureNotifyMask);
    XSync(x(own_), False);
}

configure_counter::~configure_counter() = default;

// Empties the queue into a running total since construction, not since the last call. Notices sent
// by a client, such as the refusals of fixed_size_manager, are counted like the server's own.
int configure_counter::count() {
    if (!own_.connected()) return count_;
    Display* dpy = x(own_);
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == ConfigureNotify && event.xconfigure.window == Window(window_)) ++count_;
    }
    return count_;
}

fixed_size_manager::fixed_size_manager(int width, int height, bool answer_refusals)
    : width_(width), height_(height), answer_refusals_(answer_refusals) {
    if (!own_.connected()) return;
    Display* dpy = x(own_);
    // Only one client may redirect the root's children: the request fails while another manager runs.
    redirect_refused = false;
    // Errors of earlier requests are flushed out to the old handler first. The second sync then
    // waits until the server has answered the selection, while note_refusal is still installed;
    // Xlib's default handler would end the process on the refusal.
    XSync(dpy, False);
    const auto previous = XSetErrorHandler(note_refusal);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    if (redirect_refused) return;
    running_ = true;
    // From here on the connection belongs to the thread, until the destructor has joined it.
    thread_ = std::thread([this] { serve(); });
}

// The join must come before the calls on own_, so that two threads do not use the connection at
// once. If the redirection was refused, there is neither thread nor selection to undo.
fixed_size_manager::~fixed_size_manager() {
    if (!running_) return;
    stop_.store(true);
    thread_.join();
    // Giving up the redirection hands the display back to the bare server.
    XSelectInput(x(own_), DefaultRootWindow(x(own_)), NoEventMask);
    XSync(x(own_), False);
}

// Handles all queued events, then sleeps 2 ms. The stop flag is read between such rounds, so
// events already queued are still served before the thread ends.
void fixed_size_manager::serve() {
    Display* dpy = x(own_);
    while (!stop_.load()) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MapRequest) {
                // Every window is shown at the manager's size, at the top-left corner.
                XMoveResizeWindow(dpy, event.xmaprequest.window, 0, 0, unsigned(width_), unsigned(height_));
                // The server does not redirect requests made by the redirecting client itself, so
                // this map takes effect instead of coming back as another MapRequest.
                XMapWindow(dpy, event.xmaprequest.window);
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent& request = event.xconfigurerequest;
                // Every configure request counts as refused, even one that asks for the geometry
                // the window already has. The counter is atomic because this runs on the manager's
                // own thread.
                refused_.fetch_add(1);
                if (!answer_refusals_) continue;
                // The refusal as ICCCM 4.1.5 has it: the window is told where it still is.
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(dpy, request.window, &attributes)) continue;
                XEvent notify{};
                notify.xconfigure.type = ConfigureNotify;
                notify.xconfigure.event = request.window;
                notify.xconfigure.window = request.window;
                notify.xconfigure.x = attributes.x;
                notify.xconfigure.y = attributes.y;
                notify.xconfigure.width = attributes.width;
                notify.xconfigure.height = attributes.height;
                notify.xconfigure.border_width = attributes.border_width;
                notify.xconfigure.above = None;
                notify.xconfigure.override_redirect = False;
                XSendEvent(dpy, request.window, False, StructureNotifyMask, &notify);
            }
        }
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace zantrel::probe
