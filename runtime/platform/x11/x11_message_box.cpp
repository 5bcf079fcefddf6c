// The message box on plain Xlib. Each box opens a quiet connection of its own (x11_connections.h), so boxes
// on several threads never share Xlib state with each other or with the window library, and the X
// server takes a box's window away with its connection, at the latest when the process ends.
// A small dialog on a connection of its own, run on the calling thread, so any
// thread may show one and every box ends with the process. It shows a caption, lines of text and OK or
// Yes and No buttons; Return answers the focused button (Yes or OK at first), Escape answers No (or OK).
// A box owned by the program's window is transient for it and keeps the keyboard from it until
// answered; a system-modal box also stays above every ordinary window.
#include "platform/native_message_box.h"

#include "platform/message_box.h"
#include "platform/x11/x11_connections.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace zantrel::platform {

namespace {

std::atomic<uintptr_t> owner_window{0};

// How often a box that waits for its owner to appear looks for it.
constexpr int owner_poll_ms = 10;
constexpr int margin = 20;
constexpr int button_gap = 10;
constexpr int minimum_width = 240;

struct box_button {
    const char* label;
    int32_t answer;
    int x, y, width, height;
};

struct box_colours {
    unsigned long paper, ink, face, edge, focus;
};

// One box on its own connection; touched by the thread showing it alone.
struct box {
    Display* dpy = nullptr;
    Window window = 0;
    Window owner = 0;         // 0 until the program's window is known, and again once it is gone
    bool owner_known = false; // the owner was adopted (it may be gone since)
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    bool font_loaded = false; // the font is ours to free (not the server's default)
    box_colours colours{};
    std::vector<std::string> lines;
    int line_height = 0;
    std::vector<box_button> buttons;
    int focused = 0;              // the button Return answers
    int armed = -1;               // the button the mouse went down on
    unsigned pressed_keycode = 0; // a key pressed in the box; it answers when released here
    int32_t escape_answer = answer_ok;
    bool owned = false;
    bool system_modal = false;
    bool manager_present = false;
    bool mapped = false;
    int32_t answer = -1;
    Atom protocols = None, delete_window = None;
};

Atom atom(Display* dpy, const char* name) {
    return XInternAtom(dpy, name, False);
}

// The caption in UTF-8 for _NET_WM_NAME: its bytes are taken as Latin-1, like WM_NAME's.
std::string latin1_to_utf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n') {
            lines.emplace_back();
        } else if (c == '\t') {
            lines.back() += "    ";
        } else if (c != '\r') {
            lines.back() += c;
        }
    }
    return lines;
}

unsigned long colour(Display* dpy, unsigned rgb, unsigned long fallback) {
    XColor c{};
    c.red = uint16_t(((rgb >> 16) & 0xFF) * 257);
    c.green = uint16_t(((rgb >> 8) & 0xFF) * 257);
    c.blue = uint16_t((rgb & 0xFF) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    return XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &c) ? c.pixel : fallback;
}

// A window manager is running when some client redirects the root window's children.
bool window_manager_present(Display* dpy) {
    XWindowAttributes root{};
    return XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root) &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

int text_width(const box& b, const std::string& text) {
    return XTextWidth(b.font, text.c_str(), int(text.size()));
}

// Sizes the box for its lines and buttons; returns the window size.
void lay_out(box& b, const std::string& caption, uint32_t style, int& width, int& height) {
    b.line_height = b.font->ascent + b.font->descent + 2;
    if ((style & 0xF) == box_yes_no) {
        b.buttons = {{"Yes", answer_yes, 0, 0, 0, 0}, {"No", answer_no, 0, 0, 0, 0}};
        b.escape_answer = answer_no;
    } else {
        b.buttons = {{"OK", answer_ok, 0, 0, 0, 0}};
        b.escape_answer = answer_ok;
    }
    int button_width = 75;
    for (const box_button& button : b.buttons)
        button_width = std::max(button_width, text_width(b, button.label) + 24);
    const int button_height = b.font->ascent + b.font->descent + 12;
    const int buttons_width = int(b.buttons.size()) * button_width + int(b.buttons.size() - 1) * button_gap;
    int text_width_max = 0;
    for (const std::string& line : b.lines)
        text_width_max = std::max(text_width_max, text_width(b, line));
    // Room for the caption in the title bar a manager draws, in a font often wider than the box's, and
    // for its buttons.
    text_width_max = std::max(text_width_max, text_width(b, caption) * 3 / 2 + 60);
    const int screen_width = DisplayWidth(b.dpy, DefaultScreen(b.dpy));
    const int screen_height = DisplayHeight(b.dpy, DefaultScreen(b.dpy));
    width = std::clamp(std::max(text_width_max, buttons_width) + 2 * margin, minimum_width,
                       std::max(minimum_width, screen_width - 40));
    height = std::min(margin + int(b.lines.size()) * b.line_height + margin + button_height + margin,
                      std::max(100, screen_height - 80));
    int x = (width - buttons_width) / 2;
    for (box_button& button : b.buttons) {
        button.x = x;
        button.y = height - margin - button_height;
        button.width = button_width;
        button.height = button_height;
        x += button_width + button_gap;
    }
}

void draw(box& b) {
    Display* dpy = b.dpy;
    XWindowAttributes attributes{};
    XGetWindowAttributes(dpy, b.window, &attributes);
    XSetForeground(dpy, b.gc, b.colours.paper);
    XFillRectangle(dpy, b.window, b.gc, 0, 0, unsigned(attributes.width), unsigned(attributes.height));
    XSetForeground(dpy, b.gc, b.colours.ink);
    for (size_t i = 0; i < b.lines.size(); ++i)
        XDrawString(dpy, b.window, b.gc, margin, margin + b.font->ascent + int(i) * b.line_height,
                    b.lines[i].c_str(), int(b.lines[i].size()));
    for (size_t i = 0; i < b.buttons.size(); ++i) {
        const box_button& button = b.buttons[i];
        const bool pushed = b.armed == int(i);
        XSetForeground(dpy, b.gc, pushed ? b.colours.edge : b.colours.face);
        XFillRectangle(dpy, b.window, b.gc, button.x, button.y, unsigned(button.width),
                       unsigned(button.height));
        const bool focused = b.focused == int(i);
        XSetForeground(dpy, b.gc, focused ? b.colours.focus : b.colours.edge);
        for (int ring = 0; ring < (focused ? 2 : 1); ++ring)
            XDrawRectangle(dpy, b.window, b.gc, button.x + ring, button.y + ring,
                           unsigned(button.width - 1 - 2 * ring), unsigned(button.height - 1 - 2 * ring));
        XSetForeground(dpy, b.gc, b.colours.ink);
        const int label_width = text_width(b, button.label);
        XDrawString(dpy, b.window, b.gc, button.x + (button.width - label_width) / 2,
                    button.y + (button.height + b.font->ascent - b.font->descent) / 2, button.label,
                    int(std::char_traits<char>::length(button.label)));
    }
    XFlush(dpy);
}

bool viewable(Display* dpy, Window w) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable;
}

// Gives the box the keyboard (errors, should the manager have just hidden it, are quiet).
void take_focus(box& b) {
    if (b.mapped && viewable(b.dpy, b.window)) XSetInputFocus(b.dpy, b.window, RevertToParent, CurrentTime);
}

bool focus_is_on(Display* dpy, Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return w != 0 && focus == w;
}

// The program's window came forward or took the keyboard: the box goes back on top and, being modal to
// it, takes the keyboard again.
void stay_in_front(box& b) {
    XRaiseWindow(b.dpy, b.window);
    if (focus_is_on(b.dpy, b.owner)) take_focus(b);
    XFlush(b.dpy);
}

// The box learns the window it belongs to: it becomes transient for it and watches it.
void adopt_owner(box& b, Window owner) {
    b.owner = owner;
    b.owner_known = true;
    XSetTransientForHint(b.dpy, b.window, owner);
    XSelectInput(b.dpy, owner, StructureNotifyMask | FocusChangeMask);
    stay_in_front(b);
}

// Centred over the owner when there is one on the screen, else on the screen.
void initial_position(box& b, int width, int height, int& x, int& y) {
    const int screen_width = DisplayWidth(b.dpy, DefaultScreen(b.dpy));
    const int screen_height = DisplayHeight(b.dpy, DefaultScreen(b.dpy));
    x = (screen_width - width) / 2;
    y = (screen_height - height) / 2;
    XWindowAttributes attributes{};
    int left = 0, top = 0;
    Window child = 0;
    if (b.owner && XGetWindowAttributes(b.dpy, b.owner, &attributes) && attributes.map_state == IsViewable &&
        XTranslateCoordinates(b.dpy, b.owner, DefaultRootWindow(b.dpy), 0, 0, &left, &top, &child)) {
        x = left + (attributes.width - width) / 2;
        y = top + (attributes.height - height) / 2;
    }
    x = std::clamp(x, 0, std::max(0, screen_width - width));
    y = std::clamp(y, 0, std::max(0, screen_height - height));
}

void set_properties(box& b, const std::string& caption, int x, int y, int width, int height) {
    Display* dpy = b.dpy;
    XStoreName(dpy, b.window, caption.c_str());
    const std::string utf8 = latin1_to_utf8(caption);
    XChangeProperty(dpy, b.window, atom(dpy, "_NET_WM_NAME"), atom(dpy, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    char instance[] = "zantrel", class_name[] = "Zantrel";
    XClassHint class_hint{instance, class_name};
    XSetClassHint(dpy, b.window, &class_hint);

    XSizeHints size{};
    size.flags = PPosition | PSize | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.width = size.min_width = size.max_width = width;
    size.height = size.min_height = size.max_height = height;
    XSetWMNormalHints(dpy, b.window, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(dpy, b.window, &hints);
    b.protocols = atom(dpy, "WM_PROTOCOLS");
    b.delete_window = atom(dpy, "WM_DELETE_WINDOW");
    XSetWMProtocols(dpy, b.window, &b.delete_window, 1);

    const Atom type = atom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(dpy, b.window, atom(dpy, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    std::vector<Atom> state;
    if (b.owned) state.push_back(atom(dpy, "_NET_WM_STATE_MODAL"));
    if (b.system_modal) state.push_back(atom(dpy, "_NET_WM_STATE_ABOVE"));
    XChangeProperty(dpy, b.window, atom(dpy, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state.data()), int(state.size()));
    // Move and close only: a box is neither resized, maximised nor minimised.
    const long motif_hints[5] = {1 | 2, 4 | 32, 2 | 8 | 16, 0, 0}; // functions, decorations
    XChangeProperty(dpy, b.window, atom(dpy, "_MOTIF_WM_HINTS"), atom(dpy, "_MOTIF_WM_HINTS"), 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif_hints), 5);
    const long pid = long(getpid());
    XChangeProperty(dpy, b.window, atom(dpy, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(dpy, b.window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host),
                        int(std::char_traits<char>::length(host)));
}

bool open_box(box& b, const std::string& text, const std::string& caption, uint32_t style) {
    Display* dpy = b.dpy;
    b.font = XLoadQueryFont(dpy, "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1");
    if (!b.font) b.font = XLoadQueryFont(dpy, "fixed");
    b.font_loaded = b.font != nullptr;
    if (!b.font) b.font = XQueryFont(dpy, XGContextFromGC(DefaultGC(dpy, DefaultScreen(dpy))));
    if (!b.font) return false;
    b.lines = split_lines(text);
    int width = 0, height = 0;
    lay_out(b, caption, style, width, height);

    const int screen = DefaultScreen(dpy);
    b.colours = {
        colour(dpy, 0xF0F0F0, WhitePixel(dpy, screen)), colour(dpy, 0x000000, BlackPixel(dpy, screen)),
        colour(dpy, 0xE1E1E1, WhitePixel(dpy, screen)), colour(dpy, 0x7A7A7A, BlackPixel(dpy, screen)),
        colour(dpy, 0x0063B1, BlackPixel(dpy, screen))};
    b.manager_present = window_manager_present(dpy);
    if (b.owned) b.owner = Window(owner_window.load());
    int x = 0, y = 0;
    initial_position(b, width, height, x, y);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = b.colours.paper;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | StructureNotifyMask | FocusChangeMask;
    b.window =
        XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!b.window) return false;
    b.gc = XCreateGC(dpy, b.window, 0, nullptr);
    XSetFont(dpy, b.gc, b.font->fid);
    set_properties(b, caption, x, y, width, height);
    if (b.owner) {
        b.owner_known = true;
        XSetTransientForHint(dpy, b.window, b.owner);
        XSelectInput(dpy, b.owner, StructureNotifyMask | FocusChangeMask);
    }
    XMapRaised(dpy, b.window);
    XFlush(dpy);
    return true;
}

void close_box(box& b) {
    Display* dpy = b.dpy;
    if (b.window) {
        // Without a window manager nobody else hands the keyboard back.
        if (!b.manager_present && focus_is_on(dpy, b.window)) {
            if (b.owner && viewable(dpy, b.owner))
                XSetInputFocus(dpy, b.owner, RevertToPointerRoot, CurrentTime);
            else
                XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
        }
        XDestroyWindow(dpy, b.window);
    }
    if (b.gc) XFreeGC(dpy, b.gc);
    if (b.font) {
        if (b.font_loaded)
            XFreeFont(dpy, b.font);
        else
            XFreeFontInfo(nullptr, b.font, 1);
    }
}

int button_at(const box& b, int x, int y) {
    for (size_t i = 0; i < b.buttons.size(); ++i) {
        const box_button& button = b.buttons[i];
        if (x >= button.x && x < button.x + button.width && y >= button.y && y < button.y + button.height)
            return int(i);
    }
    return -1;
}

void on_key(box& b, XKeyEvent& key, bool down) {
    const KeySym symbol = XLookupKeysym(&key, 0);
    const bool answering =
        symbol == XK_Return || symbol == XK_KP_Enter || symbol == XK_space || symbol == XK_Escape;
    if (down) {
        if (answering) {
            b.pressed_keycode = key.keycode;
            return;
        }
        const int count = int(b.buttons.size());
        if (symbol == XK_Tab || symbol == XK_Right || symbol == XK_ISO_Left_Tab || symbol == XK_Left) {
            const bool back = symbol == XK_Left || symbol == XK_ISO_Left_Tab || (key.state & ShiftMask);
            b.focused = (b.focused + (back ? count - 1 : 1)) % count;
            draw(b);
        }
        return;
    }
    // Answered on the release of a key pressed here, so a key that went down in another window and is
    // let go after the box took the keyboard answers nothing.
    if (!answering || key.keycode != b.pressed_keycode) return;
    b.pressed_keycode = 0;
    b.answer = symbol == XK_Escape ? b.escape_answer : b.buttons[size_t(b.focused)].answer;
}

void on_event(box& b, XEvent& event) {
    if (event.xany.window == b.owner && b.owner) {
        switch (event.type) {
        case MapNotify:
            stay_in_front(b);
            break;
        case ConfigureNotify:
            // Raised over the box on a bare server; a window manager keeps the order itself.
            if (!b.manager_present && !event.xconfigure.send_event) stay_in_front(b);
            break;
        case FocusIn:
            if (event.xfocus.detail != NotifyPointer) stay_in_front(b);
            break;
        case DestroyNotify:
            b.owner = 0;
            break;
        }
        return;
    }
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0) draw(b);
        break;
    case MapNotify:
        b.mapped = true;
        // A window manager gives new windows the keyboard itself; on a bare server the box takes it.
        if (!b.manager_present || (b.owner && focus_is_on(b.dpy, b.owner))) take_focus(b);
        break;
    case UnmapNotify:
        b.mapped = false;
        break;
    case KeyPress:
    case KeyRelease:
        on_key(b, event.xkey, event.type == KeyPress);
        break;
    case ButtonPress:
        if (event.xbutton.button == Button1) {
            b.armed = button_at(b, event.xbutton.x, event.xbutton.y);
            if (b.armed >= 0) b.focused = b.armed;
            draw(b);
        }
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1 && b.armed >= 0) {
            const int released_on = button_at(b, event.xbutton.x, event.xbutton.y);
            if (released_on == b.armed) b.answer = b.buttons[size_t(released_on)].answer;
            b.armed = -1;
            draw(b);
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type == b.protocols && Atom(event.xclient.data.l[0]) == b.delete_window)
            b.answer = b.escape_answer;
        break;
    }
}

} // namespace

int32_t show_native_message_box(const std::string& text, const std::string& caption, uint32_t style, bool owned) {
    box b;
    b.dpy = static_cast<Display*>(x_quiet_connection_open());
    if (!b.dpy) return 0;
    b.owned = owned;
    b.system_modal = (style & box_system_modal) != 0;
    if (!open_box(b, text, caption, style)) {
        close_box(b);
        x_quiet_connection_close(b.dpy);
        return 0;
    }
    const int fd = ConnectionNumber(b.dpy);
    while (b.answer < 0) {
        if (b.owned && !b.owner_known) {
            if (const Window owner = Window(owner_window.load())) adopt_owner(b, owner);
        }
        while (b.answer < 0 && XPending(b.dpy) > 0) {
            XEvent event;
            XNextEvent(b.dpy, &event);
            on_event(b, event);
        }
        if (b.answer >= 0) break;
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, b.owned && !b.owner_known ? owner_poll_ms : -1);
    }
    close_box(b);
    x_quiet_connection_close(b.dpy);
    return b.answer;
}

void native_message_box_owner(uintptr_t window) {
    owner_window.store(window);
}

} // namespace zantrel::platform
