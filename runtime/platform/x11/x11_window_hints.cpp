// Class names and size limits of the program's window. freeglut makes and maps its window inside
// glutCreateWindow without a class, and a window manager reads the class once, when it first manages the
// window (openbox does): set afterwards, it reaches tools that ask later but never the manager's rules.
// The one call in which the window library describes a new window to the manager, XSetWMProperties, is
// therefore completed here, in the process's own definition of it, before it goes on to Xlib's.
#include "platform/window_manager_hints.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace zantrel::platform {

namespace {
char class_instance[] = "zantrel";
char class_name[] = "Zantrel";

// The window library's connection: the current GL context's, looked up at run time like the window.
Display* window_library_display() {
    using display_query = Display* (*)();
    static const auto query = reinterpret_cast<display_query>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    return query ? query() : nullptr;
}

void fix_size(XSizeHints& hints, int32_t width, int32_t height) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
}
} // namespace

void window_identity_set(uintptr_t window) {
    Display* dpy = window_library_display();
    if (!dpy || !window) return;
    XClassHint present{};
    if (XGetClassHint(dpy, Window(window), &present)) {
        XFree(present.res_name);
        XFree(present.res_class);
        return;
    }
    XClassHint ours{class_instance, class_name};
    XSetClassHint(dpy, Window(window), &ours);
    XFlush(dpy);
}

void window_size_limits(uintptr_t window, int32_t width, int32_t height) {
    Display* dpy = window_library_display();
    if (!dpy || !window) return;
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(dpy, Window(window), &hints, &supplied);
    if (width > 0 && height > 0) {
        fix_size(hints, width, height);
        hints.width = width; // the obsolete fields, for managers that still read them
        hints.height = height;
    } else {
        hints.flags &= ~(PMinSize | PMaxSize);
    }
    XSetWMNormalHints(dpy, Window(window), &hints);
    XFlush(dpy);
}

} // namespace zantrel::platform

// The window library's description of a new window, with the class names and, where it gives a size but
// no limits, that size as both limits: the program's window always wants exactly its frame's size.
extern "C" void XSetWMProperties(Display* dpy, Window window, XTextProperty* window_name,
                                 XTextProperty* icon_name, char** argv, int argc, XSizeHints* normal_hints,
                                 XWMHints* wm_hints, XClassHint* class_hints) {
    using xlib_call = void (*)(Display*, Window, XTextProperty*, XTextProperty*, char**, int, XSizeHints*,
                               XWMHints*, XClassHint*);
    static const auto xlib = reinterpret_cast<xlib_call>(dlsym(RTLD_NEXT, "XSetWMProperties"));
    if (!xlib) return;
    XClassHint ours{zantrel::platform::class_instance, zantrel::platform::class_name};
    XSizeHints fixed{};
    if (normal_hints && (normal_hints->flags & (USSize | PSize)) &&
        !(normal_hints->flags & (PMinSize | PMaxSize))) {
        fixed = *normal_hints;
        zantrel::platform::fix_size(fixed, fixed.width, fixed.height);
        normal_hints = &fixed;
    }
    xlib(dpy, window, window_name, icon_name, argv, argc, normal_hints, wm_hints,
         class_hints ? class_hints : &ours);
}
