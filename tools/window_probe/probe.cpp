// The window probe on Xlib and XTest.
#include "probe.h"
#include "process.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace zantrel::probe {

namespace {
// Finds windows by walking the X window tree and comparing titles, sends them keys and requests,
// and reads their pixels back as text. Everything runs over the one connection a display holds.
// Functions that change something on the server end with XSync, so the server has handled the
// request on return, though the program owning the window may not have reacted yet. Waiting is
// therefore done by polling with short pauses, and steady text by comparing two captures. X errors
// are swallowed, so failures show only in return values.
Display* x(display& d) {
    return static_cast<Display*>(d.handle());
}

// Prefers the UTF-8 title and falls back to the older window name. The result is empty when the
// window has neither or has vanished.
std::string read_title(Display* dpy, Window w) {
    std::string title;
    const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in units of 32 bits, so up to 16384 bytes of title are read.
    if (XGetWindowProperty(dpy, w, net_name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    // An empty UTF-8 title counts as absent, so the older name still gets its chance.
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Visits a window before its children, depth first. A window destroyed during the walk makes
// XQueryTree fail, and only its subtree is skipped.
void each_window(Display* dpy, Window w, const std::function<void(Window)>& visit) {
    visit(w);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i)
        each_window(dpy, children[i], visit);
    if (children) XFree(children);
}

// Xlib's default handler ends the process on a protocol error. Windows of other programs can
// disappear between two requests, so such errors must not be fatal here.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

// IsViewable also requires every ancestor to be mapped; a mapped child of a hidden window does not
// count.
bool viewable(Display* dpy, Window w) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable;
}

// False when the name is no keysym or no key on the current keyboard produces it; nothing is sent
// then. Only the key is looked up, not its modifiers, so a capital letter needs Shift pressed
// separately.
bool send_key(display& d, const std::string& keysym, bool down) {
    Display* dpy = x(d);
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    if (symbol == NoSymbol) return false;
    const KeyCode code = XKeysymToKeycode(dpy, symbol);
    if (code == 0) return false;
    // The server treats this as real keyboard input and gives it to the focused window, hence the
    // need for focus() beforehand.
    XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
    XSync(dpy, False);
    return true;
}
} // namespace

namespace {
// The fast auto-repeat of a burst; a test killed during one leaves it on the server, where every key
// tapped after it repeats. The X servers' own rate (a 660 ms delay, 25 keys a second) is put back then.
constexpr unsigned burst_delay_ms = 10, burst_interval_ms = 2;
constexpr unsigned server_delay_ms = 660, server_interval_ms = 40;

// A left-over burst is recognised by its exact pair of 10 and 2 ms; any other rate is taken as
// intended and kept.
void undo_a_burst_left_behind(Display* dpy) {
    unsigned delay = 0, interval = 0;
    if (XkbGetAutoRepeatRate(dpy, XkbUseCoreKbd, &delay, &interval) && delay == burst_delay_ms &&
        interval == burst_interval_ms) {
        XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, server_delay_ms, server_interval_ms);
        XSync(dpy, False);
    }
}
} // namespace

// Retries up to 40 times at 25 ms, about a second in all. With neither a name nor DISPLAY set
// there is nothing to wait for, so it gives up at once and the handle stays null.
display::display(const char* name) : handle_(XOpenDisplay(name)) {
    // An X server that has just lost its last client resets itself and refuses connections meanwhile.
    for (int attempt = 0; !handle_ && attempt < 40 && (name || std::getenv("DISPLAY")); ++attempt) {
        pause_ms(25);
        handle_ = XOpenDisplay(name);
    }
    if (!handle_) return;
    // The handler is process-wide and applies to other connections too.
    XSetErrorHandler(ignore_errors);
    undo_a_burst_left_behind(static_cast<Display*>(handle_));
}

display::~display() {
    if (handle_) XCloseDisplay(static_cast<Display*>(handle_));
}

// Includes windows that are not visible and repeats titles that occur more than once; untitled
// windows are left out.
std::vector<std::string> window_titles(display& d) {
    std::vector<std::string> titles;
    Display* dpy = x(d);
    each_window(dpy, DefaultRootWindow(dpy), [&](Window w) {
        std::string title = read_title(dpy, w);
        if (!title.empty()) titles.push_back(title);
    });
    return titles;
}

// The timeout counts the pauses, not the time spent walking the tree, so the real wait can be
// longer. There is always one look, even for 0; a timeout of 50 gives four, at 0, 20, 40 and 60.
std::optional<window_id> find_window(display& d, const std::string& title, int timeout_ms) {
    Display* dpy = x(d);
    for (int waited = 0;; waited += 20) {
        std::optional<window_id> found;
        each_window(dpy, DefaultRootWindow(dpy), [&](Window w) {
            // The walk cannot be stopped early, so the first match is kept and later windows skip
            // the requests. The title must match exactly.
            if (!found && read_title(dpy, w) == title && viewable(dpy, w)) found = w;
        });
        if (found || waited >= timeout_ms) return found;
        pause_ms(20);
    }
}

// A window that is merely hidden still counts as present, since window_titles does not ask for
// visibility.
bool wait_window_gone(display& d, const std::string& title, int timeout_ms) {
    for (int waited = 0;; waited += 20) {
        bool present = false;
        for (const auto& t : window_titles(d))
            present = present || t == title;
        if (!present) return true;
        if (waited >= timeout_ms) return false;
        pause_ms(20);
    }
}

std::string window_title(display& d, window_id w) {
    return read_title(x(d), Window(w));
}

size client_size(display& d, window_id w) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x(d), Window(w), &attributes)) return {};
    return {attributes.width, attributes.height};
}

// Without a window manager a window may sit partly off the screen (freeglut puts it at -1, -1), where
// its pixels cannot be read; the probe places it as a window manager would and lets it redraw.
static void bring_on_screen(Display* dpy, Window w, const size& s) {
    int x = 0, y = 0;
    Window child = 0;
    // Gives the root position of the window's inside corner, without its border.
    if (!XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child)) return;
    const int screen_width = DisplayWidth(dpy, DefaultScreen(dpy));
    const int screen_height = DisplayHeight(dpy, DefaultScreen(dpy));
    // On a screen 1024 wide, a window 640 wide at -1 goes to 0 and one at 600 goes to 384. A
    // window wider than the screen is put at 0 and still sticks out on the right.
    int to_x = std::max(0, std::min(x, screen_width - s.width));
    int to_y = std::max(0, std::min(y, screen_height - s.height));
    if (to_x == x && to_y == y) return;
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, w, &attributes);
    // XMoveWindow places the outer corner, so the border is taken off again: with a border of 1
    // the window moves to -1 and its contents start at 0.
    XMoveWindow(dpy, w, to_x - attributes.border_width, to_y - attributes.border_width);
    XSync(dpy, False);
    // XSync covers only the server's move; the program needs this time to redraw the uncovered
    // part.
    pause_ms(150);
}

// Returns an empty picture when the window is gone, has no area or cannot be captured. Reading may
// move the window as a side effect.
rgb_picture read_pixels(display& d, window_id w) {
    rgb_picture picture;
    const size s = client_size(d, w);
    if (s.width <= 0 || s.height <= 0) return picture;
    bring_on_screen(x(d), Window(w), s);
    XImage* image =
        XGetImage(x(d), Window(w), 0, 0, unsigned(s.width), unsigned(s.height), AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = s.width;
    picture.height = s.height;
    picture.pixels.resize(std::size_t(s.width) * std::size_t(s.height));
    // Pixels are stored row by row from the top: at width 640, row 2, column 3 is index 1283. The
    // mask drops whatever the server leaves above the 24 colour bits.
    for (int row = 0; row < s.height; ++row)
        for (int column = 0; column < s.width; ++column)
            picture.pixels[std::size_t(row) * std::size_t(s.width) + std::size_t(column)] =
                uint32_t(XGetPixel(image, column, row)) & 0xFFFFFFu;
    XDestroyImage(image);
    return picture;
}

namespace {
// The later of two reads, each row that differs from the earlier read given as changing_row; none when
// the two have different numbers of rows.
std::vector<std::string> agreed_rows(const std::vector<std::string>& before, std::vector<std::string> after) {
    if (after.size() != before.size()) return {};
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) after[i] = changing_row;
    return after;
}

// Trailing blanks are cut here, so wait_steady_text hands out trimmed rows, while steady_text
// passes on the rows as screen_text gives them.
std::vector<std::string> read_text(display& d, window_id w, int cell_height) {
    std::vector<std::string> rows = screen_text(read_pixels(d, w), cell_height);
    for (std::string& row : rows)
        row = trim_right(row);
    return rows;
}
} // namespace

// It is the reader's rows that are compared, not the pixels, so a change the reader does not
// notice leaves a row steady.
std::vector<std::string> steady_reading(display& d, window_id w, const text_reader& read) {
    const std::vector<std::string> before = read(read_pixels(d, w));
    pause_ms(steady_gap_ms);
    return agreed_rows(before, read(read_pixels(d, w)));
}

std::vector<std::string> steady_text(display& d, window_id w, int cell_height) {
    return steady_reading(
        d, w, [cell_height](const rgb_picture& picture) { return screen_text(picture, cell_height); });
}

std::vector<std::string> wait_steady_text(display& d, window_id w,
                                          const std::function<bool(const std::vector<std::string>&)>& ready,
                                          int timeout_ms, int cell_height) {
    // Measured on the clock, so time spent capturing counts. It is checked after a comparison, so
    // at least one pair is read.
    const double deadline = now_ms() + timeout_ms;
    // Each read is the later of one pair and the earlier of the next.
    std::vector<std::string> before = read_text(d, w, cell_height);
    for (;;) {
        pause_ms(steady_gap_ms);
        std::vector<std::string> now = read_text(d, w, cell_height);
        const std::vector<std::string> rows = agreed_rows(before, now);
        // A reading with any other number of rows is never offered to ready. Rows still in motion
        // reach it as changing_row, so it can turn them down.
        if (rows.size() == 25 && ready(rows)) return rows;
        if (now_ms() >= deadline) return {};
        before = std::move(now);
    }
}

// Has to run before the program is started: mappings are then queued on this connection until
// next_mapped_window takes them. Only direct children of the root are reported.
void watch_new_windows(display& d) {
    Display* dpy = x(d);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
}

std::optional<mapped_window> next_mapped_window(display& d, int timeout_ms) {
    Display* dpy = x(d);
    for (int waited = 0;; waited += 2) {
        // Events already queued are looked at before the timeout, so 0 still returns a waiting
        // window. Events other than mappings are discarded, and later mappings stay queued for the
        // next call.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MapNotify)
                return mapped_window{event.xmap.window, read_title(dpy, event.xmap.window)};
        }
        if (waited >= timeout_ms) return std::nullopt;
        pause_ms(2);
    }
}

void focus(display& d, window_id w) {
    XRaiseWindow(x(d), Window(w));
    XSetInputFocus(x(d), Window(w), RevertToPointerRoot, CurrentTime);
    XSync(x(d), False);
}

bool key_press(display& d, const std::string& keysym) {
    return send_key(d, keysym, true);
}
bool key_release(display& d, const std::string& keysym) {
    return send_key(d, keysym, false);
}

bool key_tap(display& d, const std::string& keysym) {
    if (!key_press(d, keysym)) return false;
    // Long enough to be seen as held, yet far below the servers' usual 660 ms delay, so a tap does
    // not repeat.
    pause_ms(20);
    return key_release(d, keysym);
}

// Sends the message a window manager sends for its close button; the program itself decides
// whether to close.
void request_close(display& d, window_id w) {
    Display* dpy = x(d);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(w);
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, Window(w), False, NoEventMask, &event);
    XSync(dpy, False);
}

bool key_chord(display& d, const std::vector<std::string>& modifiers, const std::string& keysym) {
    bool sent = true;
    // The key call stands before "&& sent" so that it runs even after a failure. Every modifier
    // thus gets its release, in reverse order, and none is left held down.
    for (const auto& m : modifiers)
        sent = key_press(d, m) && sent;
    sent = key_press(d, keysym) && sent;
    sent = key_release(d, keysym) && sent;
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        sent = key_release(d, *m) && sent;
    return sent;
}

bool key_auto_repeat(display& d, const std::string& keysym, int hold_ms) {
    Display* dpy = x(d);
    // Must come before the rate is read, or a left-over burst rate would be saved and later
    // restored as the normal one.
    undo_a_burst_left_behind(dpy);
    unsigned delay = 0, interval = 0;
    const bool known = XkbGetAutoRepeatRate(dpy, XkbUseCoreKbd, &delay, &interval);
    XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, burst_delay_ms, burst_interval_ms);
    XSync(dpy, False);
    const bool pressed = key_press(d, keysym);
    if (pressed) {
        // The server repeats the key meanwhile: holding for 100 ms gives about 45 repeats, the
        // first after 10 ms and then one every 2 ms.
        pause_ms(hold_ms);
        key_release(d, keysym);
    }
    if (known) XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, delay, interval);
    XSync(dpy, False);
    return pressed;
}

void resize_window(display& d, window_id w, int width, int height) {
    // X rejects a width or height of 0, and a negative value would become huge as unsigned, so
    // both are raised to at least 1.
    XResizeWindow(x(d), Window(w), unsigned(std::max(1, width)), unsigned(std::max(1, height)));
    XSync(x(d), False);
}

void move_resize_window(display& d, window_id w, int left, int top, int width, int height) {
    // One request for both changes, so the window never passes through a state with the new place
    // and the old size.
    XMoveResizeWindow(x(d), Window(w), left, top, unsigned(std::max(1, width)),
                      unsigned(std::max(1, height)));
    XSync(x(d), False);
}

void move_window(display& d, window_id w, int left, int top) {
    XMoveWindow(x(d), Window(w), left, top);
    XSync(x(d), False);
}

} // namespace zantrel::probe
