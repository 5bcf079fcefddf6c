// Presentation of frames: the display handler's six passes, the refresh timer, the reshape bookkeeping,
// the window following the frame size, the full-screen changes, and the OpenGL objects made again after
// the system took the context away and gave it back. Window thread.
#include "display/presentation.h"

#include "core/flags.h"
#include "core/message_boxes.h"
#include "core/presentation_requests.h"
#include "display/frame_slots.h"
#include "display/full_screen_placement.h"
#include "display/presentation_mapping.h"
#include "display/renderer.h"
#include "display/window.h"
#include "display/window_follow.h"
#include "display/window_ready.h"
#include "platform/gl_context.h"
#include "platform/monitors.h"
#include "platform/sleep.h"
#include "platform/window_manager_hints.h"
#include "platform/window_system.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <atomic>

namespace zantrel {

std::atomic<int32_t> redraw_unchanged_frames{0};

namespace {

// Window and mapping state; the handlers run one at a time on the window thread.
double refresh_rate = 60.0;
int32_t reshape_pending = 1;
int32_t redraw_needed = 0;
int32_t software_screen_hardware_frame = 0;
int32_t presenting = 0;
uint64_t presented_frame_number = 0;
int32_t bar_image = 0;    // the 1 × 1 black image the bars are drawn with
int32_t timer_posted = 0; // the pending redraw was asked for by the refresh timer
int32_t swap_owed = 0;    // a picture was drawn while paused and not yet swapped in
uint32_t context_restores_seen = 0; // the context's returns already answered by making its objects again
window_follow follow;     // the window's requests for the frame's size
int32_t limits_width = 0; // the size the window manager was told the window wants; 0: none
int32_t limits_height = 0;
double reshape_asked_at = 0; // when the pending reshape was asked for
// How the window went into full screen: through the window manager, or moved over its monitor by hand
// where no manager does it; and where it was before, to come back to.
int32_t full_screen_by_manager = 0;
platform::window_place place_before_full_screen;

// A reshape that has not arrived this long after it was asked for never will: a manager that refuses a
// size need not say so, and the window library reports only sizes that changed.
constexpr double reshape_wait_limit_ms = 1000;

// Marks a change of the window's size as asked for: requests wait for its reshape.
void reshape_asked() {
    glutPostRedisplay();
    reshape_pending = 1;
    reshape_asked_at = platform::monotonic_ms();
}

void ask_reshape(int32_t width, int32_t height) {
    glutReshapeWindow(width, height);
    reshape_asked();
}

// Tells the window manager the size the window wants, once per change; 0 × 0 lifts the limits.
void tell_size_limits(int32_t width, int32_t height) {
    if (width == limits_width && height == limits_height) return;
    platform::window_size_limits(platform::current_gl_window(), width, height);
    limits_width = width;
    limits_height = height;
}

// Whether a redraw would show anything the window does not show yet.
bool presentation_has_work() {
    if (platform::gl_context_restores() != context_restores_seen) return true;
    if (redraw_needed || swap_owed ||
        fullscreen_request.load(std::memory_order_relaxed) != fullscreen_no_request)
        return true;
    for (const frame_slot& slot : frame_slots)
        if (slot.state.load(std::memory_order_acquire) == slot_ready) return true;
    return false;
}

// An image whose texture went with the old context: its record goes, its names are only forgotten
// (deleting them would hand the new context names it never gave).
void drop_stale_image(int32_t& handle) {
    if (!handle) return;
    if (hardware_image* image = hardware_image_get(handle)) {
        image->texture = 0;
        image->framebuffer = 0;
        image->depth_texture = 0;
    }
    free_hardware_img(handle);
    handle = 0;
}

// The context came back without any of its objects: the images are made again from the newest frame,
// every cached setting is forgotten, and the picture is drawn afresh.
void remake_gl_objects() {
    context_restores_seen = platform::gl_context_restores();
    drop_stale_image(software_screen_hardware_frame);
    drop_stale_image(bar_image);
    // Errors left from the time without a context, so that the next upload's check sees only its own
    // (a bounded number: a context that reports errors for ever must not hang the window thread).
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    renderer_state_reset();
    renderer_invalidate_render_mode();
    redraw_needed = 1;
}

// Bars over the margins beside an aspect-kept frame.
void draw_bars(const presentation_layout& layout) {
    if (!bar_image) {
        const uint32_t black = 0;
        bar_image = create_hardware_image(1, 1, &black, 0);
    }
    const client_size window = window_client_size();
    bar_rects bars = bars_of(layout, window.width, window.height);
    renderer_set_mapping(identity_mapping());
    for (const window_rect& r : bars.margin)
        draw_image_quad(r.left, r.top, r.right, r.bottom, bar_image, render_destination_window, 0, 0, 0, 0, 0,
                        0);
    flush_triangles();
}

// Pass 1: the frame, uploaded once per new slot.
void draw_frame(int slot, bool new_slot, int32_t frame_width, int32_t frame_height, int32_t smooth) {
    if (new_slot && software_screen_hardware_frame) {
        free_hardware_img(software_screen_hardware_frame);
        software_screen_hardware_frame = 0;
    }
    if (new_slot || !software_screen_hardware_frame) {
        software_screen_hardware_frame = create_hardware_image(
            frame_width, frame_height, frame_slots[slot].frame_pixels.load(std::memory_order_relaxed), 0);
        if (!software_screen_hardware_frame) {
            alert_box("Invalid software_screen_hardware_frame!!");
            return;
        }
    }
    hardware_image* image = hardware_image_get(software_screen_hardware_frame);
    if (!image) {
        alert_box("Invalid software_screen_hardware_frame!");
        software_screen_hardware_frame = 0;
        return;
    }
    draw_image_quad(0, 0, frame_width - 1, frame_height - 1, software_screen_hardware_frame,
                    render_destination_window, 0, 0, image->width - 1, image->height - 1, 0, smooth);
    flush_triangles();
}

// Full screen over the monitor holding the window's centre: the manager's, where one takes the request,
// else the window moved and resized over that monitor by hand. The place it had is kept for the way back.
void enter_full_screen() {
    const uintptr_t window = platform::current_gl_window();
    tell_size_limits(0, 0);
    place_before_full_screen = platform::window_place_now(window);
    full_screen_by_manager = platform::manager_takes_full_screen() ? 1 : 0;
    if (full_screen_by_manager) {
        platform::manager_full_screen(window, true);
    } else {
        const platform::screen_rect monitor =
            monitor_holding_centre(platform::display_monitors(), place_before_full_screen.client);
        platform::window_move_resize(window,
                                     request_for_client_area(monitor, place_before_full_screen.inset_x,
                                                             place_before_full_screen.inset_y));
    }
    reshape_asked();
}

// Back to the window at the frame's size, at the place it had. The size limits go back first: a manager
// that finds the window without them as it leaves full screen rebuilds its frame as a resizable one.
void leave_full_screen(int32_t frame_width, int32_t frame_height) {
    const uintptr_t window = platform::current_gl_window();
    tell_size_limits(frame_width, frame_height);
    if (full_screen_by_manager) {
        platform::manager_full_screen(window, false);
        ask_reshape(frame_width, frame_height);
        return;
    }
    const platform::screen_rect back =
        place_to_return_to(place_before_full_screen.client, frame_width, frame_height);
    platform::window_move_resize(window, request_for_client_area(back, place_before_full_screen.inset_x,
                                                                 place_before_full_screen.inset_y));
    reshape_asked();
}

// Carries out a full-screen request once no reshape is pending.
void take_fullscreen_request(int32_t frame_width, int32_t frame_height) {
    if (fullscreen_mode.load(std::memory_order_relaxed) != fullscreen_windowed &&
        platform::full_screen_left_by_system())
        fullscreen_request.store(fullscreen_windowed, std::memory_order_relaxed);
    int32_t request = fullscreen_request.load(std::memory_order_relaxed);
    if (reshape_pending || request == fullscreen_no_request) return;
    int32_t mode = fullscreen_mode.load(std::memory_order_relaxed);
    if (request == fullscreen_windowed) {
        if (mode != fullscreen_windowed) leave_full_screen(frame_width, frame_height);
        fullscreen_mode.store(fullscreen_windowed, std::memory_order_relaxed);
    } else {
        if (mode == fullscreen_windowed) enter_full_screen();
        fullscreen_mode.store(request, std::memory_order_relaxed);
    }
    follow = {};
    fullscreen_request.store(fullscreen_no_request, std::memory_order_relaxed);
}

} // namespace

void presentation_init() {
    renderer_state_reset();
}

void refresh_timer(int) {
    // The window's own chores ride on this tick rather than on a timer of their own, which would wake
    // the window thread as often again while nothing happens.
    window_service();
    // After a close request freeglut has already destroyed the window; the process is about to end.
    if (glutGetWindow() != 0 &&
        (redraw_unchanged_frames.load(std::memory_order_relaxed) || presentation_has_work())) {
        timer_posted = 1;
        glutPostRedisplay();
    }
    // The period is 1000 / refresh_rate ms as ever, but all of it is spent waiting in the event loop
    // rather than its first 4 ms asleep in here: the same redraws, one wake-up fewer each, and window
    // events (keys among them) are taken at once instead of up to 4 ms late.
    int ms = int(1000.0 / refresh_rate);
    if (ms <= 0) ms = 1;
    glutTimerFunc(unsigned(ms), refresh_timer, 0);
}

void reshape_handler(int width, int height) {
    renderer_set_window_size(width, height);
    follow_reshaped(follow, width, height);
    reshape_pending = 0;
    redraw_needed = 1;
    renderer_invalidate_render_mode();
}

void display_handler() {
    if (presenting) return;
    // Without a context nothing can be drawn, and a texture made now would fail as a driver's refusal
    // does. The program goes on unseen; its first frame counts as shown, so that nothing waits for a
    // picture, and the context's return draws the newest frame.
    if (platform::gl_context_lost()) {
        redraw_needed = 1;
        timer_posted = 0;
        if (first_frame_shown.load(std::memory_order_relaxed) == 0 && take_newest_frame().slot != no_slot) {
            first_frame_shown.store(1, std::memory_order_release);
            window_first_frame_shown();
        }
        return;
    }
    if (platform::gl_context_restores() != context_restores_seen) remake_gl_objects();
    presenting = 1;
    // A redraw the timer did not ask for comes from the window system (the window was exposed) or from
    // a reshape call: the window's picture must be drawn again.
    if (!timer_posted) redraw_needed = 1;
    timer_posted = 0;

    taken_frame taken = take_newest_frame();
    if (taken.slot == no_slot) {
        presenting = 0;
        return;
    }
    uint64_t latest = latest_frame_number.load(std::memory_order_acquire);
    if (latest == presented_frame_number && !taken.changed &&
        fullscreen_request.load(std::memory_order_relaxed) == fullscreen_no_request && !redraw_needed) {
        presenting = 0;
        return;
    }
    const frame_slot& slot = frame_slots[taken.slot];
    int32_t frame_width = slot.width.load(std::memory_order_relaxed);
    int32_t frame_height = slot.height.load(std::memory_order_relaxed);
    redraw_needed = 0;

    if (reshape_pending && platform::monotonic_ms() - reshape_asked_at > reshape_wait_limit_ms)
        reshape_pending = 0;
    // The window follows the frame, also after the user resized it by hand, but asks only once for each
    // size it is found at: a window manager that keeps it at a size of its own is obeyed, not fought.
    if (fullscreen_mode.load(std::memory_order_relaxed) == fullscreen_windowed &&
        fullscreen_request.load(std::memory_order_relaxed) == fullscreen_no_request) {
        if (!reshape_pending) tell_size_limits(frame_width, frame_height);
        const client_size window = window_client_size();
        if (follow_should_ask(follow, frame_width, frame_height, window.width, window.height))
            ask_reshape(frame_width, frame_height);
    }
    take_fullscreen_request(frame_width, frame_height);

    const client_size window = window_client_size();
    presentation_layout layout = layout_frame(frame_width, frame_height, window.width, window.height,
                                              fullscreen_mode.load(std::memory_order_relaxed),
                                              fullscreen_smooth.load(std::memory_order_relaxed));
    renderer_set_mapping(mapping_of(layout));

    select_render_destination(render_destination_window);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_frame(taken.slot, taken.changed, frame_width, frame_height, layout.smooth_scaling);
    // Not on this system's paths: passes 2 to 4, which draw queued image commands.
    if (layout.bar_mode != bars_none) draw_bars(layout);

    presented_frame_number = latest_frame_number.load(std::memory_order_acquire);
    if (paused.load(std::memory_order_relaxed) & 1) {
        swap_owed = 1;
    } else {
        glutSwapBuffers();
        swap_owed = 0;
        if (first_frame_shown.load(std::memory_order_relaxed) == 0) {
            first_frame_shown.store(1, std::memory_order_release);
            window_first_frame_shown();
        }
    }
    presenting = 0;
}

} // namespace zantrel
