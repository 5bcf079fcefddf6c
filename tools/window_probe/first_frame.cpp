// The first-frame timing on Xlib and the DAMAGE extension: every window mapped on the root gets a damage
// watch at once, so the first drawing into it is reported by the server rather than found by polling.
#include "first_frame.h"
#include "process.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>
#include <map>
#include <poll.h>

namespace zantrel::probe {

namespace {
struct watched_window {
    Damage damage = 0;
    bool drawn = false;
};
} // namespace

std::optional<double> time_to_first_frame(display& d, const std::string& program,
                                          const std::vector<std::string>& arguments, const std::string& title,
                                          int timeout_ms) {
    auto* dpy = static_cast<Display*>(d.handle());
    int damage_event = 0, damage_error = 0;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) return std::nullopt;
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    const double start = now_ms();
    spawn_options options;
    options.arguments = arguments;
    child_process child = spawn(program, options);
    if (child.pid <= 0) return std::nullopt;

    std::map<Window, watched_window> windows;
    std::optional<double> elapsed;
    auto shown = [&](Window w) {
        const auto it = windows.find(w);
        return it != windows.end() && it->second.drawn && window_title(d, w) == title;
    };
    while (!elapsed && now_ms() - start < timeout_ms) {
        if (XPending(dpy) == 0) {
            if (wait_exit(child, 0)) break; // ended before showing anything
            pollfd connection{ConnectionNumber(dpy), POLLIN, 0};
            poll(&connection, 1, 1);
            continue;
        }
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == MapNotify && event.xmap.event == root) {
            // The server has finished the mapping, background included, before it reads this request.
            const Window w = event.xmap.window;
            XSelectInput(dpy, w, PropertyChangeMask);
            windows[w].damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
        } else if (event.type == damage_event + XDamageNotify) {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const auto it = windows.find(notify.drawable);
            if (it != windows.end()) it->second.drawn = true;
            if (shown(notify.drawable)) elapsed = now_ms() - start;
        } else if (event.type == PropertyNotify && shown(event.xproperty.window)) {
            elapsed = now_ms() - start; // the title came after the first drawing
        }
    }
    for (const auto& [w, watch] : windows)
        if (watch.damage) XDamageDestroy(dpy, watch.damage);
    XSelectInput(dpy, root, NoEventMask);
    XSync(dpy, False);
    kill_child(child);
    std::remove(child.stderr_path.c_str());
    return elapsed;
}

} // namespace zantrel::probe
