// Full screen in a page: the browser's Fullscreen API puts the canvas over the whole screen and takes it
// back, so the browser plays the window manager that takes full-screen requests; the "monitor" is the
// screen the page is on, and the canvas is never moved by hand.
#include "platform/monitors.h"

#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>

namespace zantrel::platform {

monitor_list display_monitors() {
    monitor_list list;
    list.count = 1;
    list.rects[0] = {0, 0, zantrel_web_screen_width(), zantrel_web_screen_height()};
    return list;
}

bool manager_takes_full_screen() {
    return true;
}

window_place window_place_now(uintptr_t) {
    return {};
}

void window_move_resize(uintptr_t, const screen_rect&) {}

void manager_full_screen(uintptr_t, bool on) {
    zantrel_web_full_screen(on ? 1 : 0);
}

} // namespace zantrel::platform

// The browser left full screen on its own (Escape). The window layer is not yet told: the canvas goes
// back to the frame's size at the next reshape the presentation asks for.
extern "C" EMSCRIPTEN_KEEPALIVE void zantrel_web_full_screen_left() {}
