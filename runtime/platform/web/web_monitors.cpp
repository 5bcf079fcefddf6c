// Full screen in a page: the browser's Fullscreen API puts the canvas over the whole screen and takes it
// back, so the browser plays the window manager that takes full-screen requests; the "monitor" is the
// screen the page is on, and the canvas is never moved by hand. The browser may also leave full screen by
// itself (Escape, or a request it refused): the presentation is told at its next redraw.
#include "platform/monitors.h"

#include "platform/web/web_page.h"

#include <GL/glut.h>
#include <emscripten/emscripten.h>

namespace {
// Window thread only: the page library calls in on the main thread.
bool left_by_browser = false;
} // namespace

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
    left_by_browser = false;
    zantrel_web_full_screen(on ? 1 : 0);
}

bool full_screen_left_by_system() {
    const bool left = left_by_browser;
    left_by_browser = false;
    return left;
}

} // namespace zantrel::platform

// The browser left full screen by itself: the next redraw, asked for now, takes the window back.
extern "C" EMSCRIPTEN_KEEPALIVE void zantrel_web_full_screen_left() {
    left_by_browser = true;
    glutPostRedisplay();
}
