// Whether the window has finished its one-time set-up: it exists and has shown its first frame, by
// which time the OpenGL context, the driver's first compilations and the first texture upload are done.
// A program that measures time can wait for this, so that the set-up does not run during its measurement.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

// Set (to 1) by presentation once the first frame has been drawn and swapped in; never lowered.
extern std::atomic<int32_t> first_frame_shown;

// Where the window thread stands, written once by it as it enters its event loop (the wait below reads
// it): the moment, in platform::monotonic_ms, negative until then; and the thread's processor-time clock,
// stored before the moment, so whoever sees the moment sees the clock.
extern std::atomic<double> event_loop_entered_at;
extern std::atomic<uintptr_t> window_thread_clock_id;
extern std::atomic<bool> window_thread_clock_valid;
// Called by the window thread right before it gives itself to the event loop.
void note_event_loop_entered();

// Tells, from readings of the window thread's processor time, how long it has stood still: used less
// than a millisecond of processor time since the last reading that found it working. A slow thread
// (under an instrumenting tool, a software renderer, on a crowded machine) works, however slowly; only a
// blocked one stands still. A reading that comes long after the one before (the process was stopped, the
// machine slept, the reader itself got no processor) starts the count afresh: what happened in between
// cannot be told.
class window_stall_watch {
  public:
    // now_ms: the reading's wall time; used_ms: the thread's processor time then, negative when it
    // cannot be read (which shows no work). Returns the milliseconds it has stood still.
    double still_for(double now_ms, double used_ms);

    static constexpr double progress_ms = 1.0;
    static constexpr double reading_gap_ms = 1000.0;

  private:
    bool started_ = false;
    double last_reading_ = 0.0;
    double still_since_ = 0.0;
    double used_then_ = 0.0;
};

enum class window_wait : uint8_t {
    shown,       // the first frame has been shown
    interrupted, // event_pending was raised first
    timed_out,   // the window thread stood still in its event loop for the limit, with no frame
};

// Waits, in short sleeps, until the window has shown its first frame. Gives up early when event_pending
// is raised (a close, a stop key, Pause or an error must reach the program's next statement end, not wait
// for a frame that may never come), or once the window thread, inside its event loop, has stood still
// for limit_ms. The set-up before the loop (a box waiting for its answer among it) does not count, nor
// does a loop that works, however long it takes. Any thread but the window's.
window_wait wait_for_window_ready(uint32_t limit_ms);
// The same wait, for a program that cannot run without its window: when the window thread stands still
// for the limit without a frame, its drawing is stuck (its driver could not start its own threads, say)
// and the program ends with exit code 1 and one line on standard error. Returns when the frame was shown
// or an event came first.
void wait_for_window_ready_or_end(uint32_t limit_ms);

} // namespace zantrel
