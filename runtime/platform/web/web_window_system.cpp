// Module platform (floor 0), its web backend -- the only code that knows the browser and Emscripten.
//   Owns:  the canvas as the window and its WebGL context, its keys from DOM events, the message-box
//          dialog, full screen through the Fullscreen API, the title and the end shown in the page
//          (web_page.js is the page's side); threads, sleeps and clocks are the POSIX files' own.
//   Runs:  the page's main thread is the window thread and never waits; the program, timer and
//          housekeeping threads are Web Workers. Each function says when it must be a particular one.
//   Touches: the browser only; it includes nothing of the runtime above it.
//
// The window system in a page: the canvas is the one window, made by the page, with a WebGL context that
// either can be made or cannot, and that the browser may take away and give back (a GPU reset, a tab in
// the background, too many contexts on the page); there is no connection to lose, no display to name and
// no error handler to install.
#include "platform/window_system.h"

#include "platform/gl_context.h"
#include "platform/process.h"
#include "platform/web/web_page.h"

#include <GL/glut.h>
#include <emscripten/emscripten.h>

#include <atomic>
#include <string>

namespace zantrel::platform {

namespace {
std::atomic<bool> canvas_ready{false};
} // namespace

void window_system_threads_prepare() {}
void window_system_errors_install() {}

bool display_available() {
    const bool ready = zantrel_web_canvas_prepare() != 0;
    canvas_ready.store(ready);
    return ready;
}

void display_check_done() {}

void display_unavailable() {
    end_process(1, "zantrel: this browser cannot make a WebGL context for the canvas\n");
}

const char* window_library_display() {
    return nullptr;
}

void window_setup_lock() {}
void window_setup_unlock() {}

void window_setup_failed(const char* what) {
    const std::string line = std::string("zantrel: cannot open the window: ") + what + "\n";
    end_process(1, line.c_str());
}

void watch_current_gl_connection() {}

// The canvas is window 1 once its context can be made.
uintptr_t current_gl_window() {
    return canvas_ready.load() ? 1 : 0;
}

} // namespace zantrel::platform

// The canvas's context taken away and given back, as the page's side hears of it on the main thread (the
// window thread); the next redraw, asked for now, sees it. Here, in a file every program links, so that
// the page always finds them.
extern "C" EMSCRIPTEN_KEEPALIVE void zantrel_web_gl_context_lost() {
    zantrel::platform::gl_context_report_lost();
}

extern "C" EMSCRIPTEN_KEEPALIVE void zantrel_web_gl_context_restored() {
    zantrel_web_gl_layer_restore();
    zantrel::platform::gl_context_report_restored();
    glutPostRedisplay();
}
