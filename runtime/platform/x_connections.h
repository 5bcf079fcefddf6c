// Guard for opening X connections. The message box runs in a forked child, and a child forked while
// another thread is inside Xlib's connection set-up inherits Xlib's global lock held and hangs; every
// connection set-up therefore holds this guard, and a fork waits for it.
#pragma once

namespace zantrel::platform {

// Held while an X connection is being opened or the window is being made.
void x_setup_lock();
void x_setup_unlock();

struct x_setup_guard {
    x_setup_guard() { x_setup_lock(); }
    ~x_setup_guard() { x_setup_unlock(); }
    x_setup_guard(const x_setup_guard&) = delete;
    x_setup_guard& operator=(const x_setup_guard&) = delete;
};

} // namespace zantrel::platform
