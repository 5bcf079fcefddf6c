// Whether the window has finished its one-time set-up: it exists and has shown its first frame, by
// which time the OpenGL context, the driver's first compilations and the first texture upload are done.
// A program that measures time can wait for this, so that the set-up does not run during its measurement.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

// Set (to 1) by presentation once the first frame has been drawn and swapped in; never lowered.
extern std::atomic<int32_t> first_frame_shown;

// Waits, in short sleeps, until the window has shown its first frame; true when it has. Gives up early
// when event_pending is raised (a close, a stop key, Pause or an error must reach the program's next
// statement end, not wait for a frame that may never come) or after limit_ms. Any thread but the window's.
bool wait_for_window_ready(uint32_t limit_ms);

} // namespace zantrel
