// Module display (floor 7) -- from the display surface to pixels in a window.
//   Owns:  frame slots and frame production (housekeeping thread), presentation and the 2D renderer
//          (window thread, OpenGL), the window layer on freeglut and GLEW (window thread).
//   Runs:  only the window thread calls freeglut and OpenGL; the program thread hands over its title
//          through an atomic, production hands over frames through the slots' states.
//   Touches: input (it hands key events down) and below.
//
// The window layer on freeglut and GLEW. The title is handed from the program thread to the window
// thread through one atomic pointer, so only the window thread ever calls freeglut.
#include "display/window.h"

#include "core/errors.h"
#include "core/flags.h"
#include "core/message_boxes.h"
#include "display/presentation.h"
#include "display/window_keys.h"
#include "display/window_ready.h"
#include "input/key_codes.h"
#include "input/key_events.h"
#include "platform/key_watch.h"
#include "platform/process.h"
#include "platform/window_manager_hints.h"
#include "platform/window_system.h"
#include "strings/strings.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zantrel {

namespace {
// The newest title not yet applied (owned by whoever takes it), and the one the window shows.
std::atomic<char*> pending_title{nullptr};
char* window_title = nullptr;

// freeglut's close callback: the window was asked to close; the housekeeping thread ends the program.
void close_handler() {
    close_requests.fetch_or(1);
}

// Applies the newest title the program thread stored, if any; true when there was one.
bool take_pending_title() {
    char* title = pending_title.exchange(nullptr);
    if (title) {
        std::free(window_title);
        window_title = title;
        // After a close request freeglut has destroyed the window; a title that comes later has nowhere
        // to go (and setting it would crash freeglut).
        if (window_created.load() != 0 && glutGetWindow() != 0) glutSetWindowTitle(window_title);
    }
    return title != nullptr;
}

// freeglut's fatal errors (it cannot make the window or its context): the program ends through the
// process's single end with one line, instead of freeglut's message, its exit handlers and the X error
// its closing connection then reports.
void window_library_error(const char* format, va_list arguments) {
    char what[300];
    std::vsnprintf(what, sizeof what, format, arguments);
    platform::window_setup_failed(what);
}

// The loop's pass after the events that noted a key: hands the keys on, and is not called again until
// another key is noted (an idle function runs on every pass and would never let the loop sleep), unless
// keys noted while the pass's own requests were answered still wait in the queue for the next pass.
void service_after_key_events() {
    const std::size_t noted = platform::key_watch_noted();
    deliver_waiting_keys();
    const std::size_t left = platform::key_watch_noted();
    if (left == 0 || left == noted) glutIdleFunc(nullptr);
}

// Called by the key watch on the window thread as it reads a key event, inside the window library's
// event reading; it only asks for one pass of the function above once the events are handled.
void key_noted() {
    glutIdleFunc(service_after_key_events);
}

// The program waits for the first frame and names its window right after, so for a short while after
// that frame the chores run every 2 ms instead of at the next refresh tick, until a title has come: the
// name shows at once, for 25 wake-ups once.
constexpr int quick_service_ms = 2;
constexpr int quick_service_ticks = 25;

void quick_service_tick(int ticks_left) {
    const bool titled = take_pending_title();
    deliver_waiting_keys();
    if (!titled && ticks_left > 1) glutTimerFunc(quick_service_ms, quick_service_tick, ticks_left - 1);
}
} // namespace

void window_service() {
    take_pending_title();
    deliver_waiting_keys();
}

void window_first_frame_shown() {
    glutTimerFunc(quick_service_ms, quick_service_tick, quick_service_ticks);
}

void deliver_break_key(int32_t code, int32_t direction) {
    if (code != key_code::pause && code != key_code::break_key) return;
    if (direction > 0)
        key_down(code);
    else
        key_up(code);
}

void set_window_title_bytes(const void* bytes, int32_t length) {
    if (error_pending()) return;
    if (length < 0) length = 0;
    char* copy = static_cast<char*>(std::malloc(std::size_t(length) + 1));
    if (!copy) return;
    if (length > 0) std::memcpy(copy, bytes, std::size_t(length));
    copy[length] = 0;
    std::free(pending_title.exchange(copy));
}

void set_window_title(const rt_string* title) {
    if (!title) return;
    set_window_title_bytes(title->data, title->length);
}

void open_window(int argc, char** argv) {
    platform::window_system_errors_install();
    if (!platform::display_available()) platform::display_unavailable();
    // freeglut sees only the program name, and the display where the platform must name it: the
    // program defines no options, so none of its arguments may change how the window is made.
    platform::window_setup_lock();
    int glut_argc = 1;
    char* glut_argv[] = {argc > 0 && argv[0] ? argv[0] : const_cast<char*>("zantrel"), nullptr, nullptr, nullptr};
    if (const char* display = platform::window_library_display()) {
        glut_argv[glut_argc++] = const_cast<char*>("-display");
        glut_argv[glut_argc++] = const_cast<char*>(display);
    }
    glutInitErrorFunc(window_library_error);
    glutInit(&glut_argc, glut_argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 400);
    if (!glutGet(GLUT_DISPLAY_MODE_POSSIBLE)) platform::exit_process(1);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);

    take_pending_title();
    glutCreateWindow(window_title ? window_title : "Untitled");
    const uintptr_t native = platform::current_gl_window();
    platform::window_setup_unlock();
    platform::watch_current_gl_connection();
    platform::window_identity_set(native);
    record_window_handle(native);
    if (platform::key_watch_start(native)) platform::key_watch_on_noted(key_noted);
    platform::display_check_done();
    window_created.store(1);
    // A title stored while the window was being made is applied now rather than at the first timer.
    take_pending_title();

    const GLenum glew_status = glewInit();
    if (glew_status != GLEW_OK) alert_box(reinterpret_cast<const char*>(glewGetErrorString(glew_status)));
    if (glewIsSupported("GL_EXT_framebuffer_object")) fbo_supported.store(1);

    glutDisplayFunc(display_handler);
    glutTimerFunc(8, refresh_timer, 0);
    glutKeyboardFunc(key_callback_down);
    glutKeyboardUpFunc(key_callback_up);
    glutSpecialFunc(special_callback_down);
    glutSpecialUpFunc(special_callback_up);
    // Not on this system's paths: mouse buttons, motion and wheel, so no mouse callback is registered.
    glutReshapeFunc(reshape_handler);
    glutCloseFunc(close_handler);

    // A program waiting for the first frame watches this thread from here on: the set-up above, a GLEW
    // alert waiting for its answer among it, is no sign of a stuck window.
    note_event_loop_entered();
    glutMainLoop();
}

} // namespace zantrel
