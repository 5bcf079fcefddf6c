// Process-wide flags through which the runtime's four threads hand work to each other.
// Each flag has one meaning and one lowering owner; all are atomics polled with short sleeps.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

extern std::atomic<int32_t> event_pending;       // the program thread must run statement_check
extern std::atomic<uint32_t> pending_error;      // error waiting to be reported; 0 = none
extern std::atomic<uint8_t> exit_requested;      // the program is to end
extern std::atomic<int32_t> close_requests;      // bit 0: the window was asked to close
extern std::atomic<uint8_t> shutdown_started;    // the shutdown sequence has begun; never lowered; set
                                                 // it through raise_shutdown_started
extern std::atomic<uint8_t> paused;              // bit 0: the user paused the program
extern std::atomic<int32_t> threads_stopped;     // bit 0 program thread parked, bit 1 timer thread ended
extern std::atomic<int32_t> threads_started;     // frame production may be running
extern std::atomic<int32_t> window_created;      // the window exists
extern std::atomic<int32_t> auto_display;        // frame production runs in the housekeeping loop
extern std::atomic<int32_t> frame_tick;          // frame steps taken by the housekeeping thread
extern std::atomic<int32_t> fbo_supported;       // the driver has GL_EXT_framebuffer_object
extern std::atomic<int32_t> default_screen_flag; // the screen is still the start-up default

// Sets shutdown_started and wakes every thread that blocks until it is set (the timer thread).
void raise_shutdown_started();

// Puts every flag back to its load value; for tests that run several lifecycles in one process.
void flags_reset();

} // namespace zantrel
