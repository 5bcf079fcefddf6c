// Whether the window has finished its one-time set-up: it exists and has shown its first frame, by
// which time the OpenGL context, the driver's first compilations and the first texture upload are done.
// A program that measures time can wait for this, so that the set-up does not run during its measurement.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

// Set (to 1) by presentation once the first frame has been drawn and swapped in; never lowered.
extern std::atomic<int32_t> first_frame_shown;

enum class window_wait : uint8_t {
    shown,       // the first frame has been shown
    interrupted, // event_pending was raised first
    timed_out,   // the limit passed without a frame
};

// Waits, in short sleeps, until the window has shown its first frame. Gives up early when event_pending
// is raised (a close, a stop key, Pause or an error must reach the program's next statement end, not wait
// for a frame that may never come) or after limit_ms. Any thread but the window's.
window_wait wait_for_window_ready(uint32_t limit_ms);
// The same wait, for a program that cannot run without its window: when the limit passes without a
// frame, the window's drawing is stuck (its driver could not start, say) and the program ends with exit
// code 1 and one line on standard error. Returns when the frame was shown or an event came first.
void wait_for_window_ready_or_end(uint32_t limit_ms);

} // namespace zantrel
