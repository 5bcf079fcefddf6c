// The wait for the window's one-time set-up, polled like every other flag between the runtime's threads.
#include "display/window_ready.h"

#include "core/flags.h"
#include "platform/process.h"
#include "platform/sleep.h"
#include "platform/thread_cpu_time.h"

#include <cstdio>

namespace zantrel {

// The window thread publishes its processor-time clock and the moment it enters the event loop in
// these atomics, and a waiting thread polls them every 5 ms together with the first-frame flag.
// Each poll inside the loop feeds a stall watch, whose count of idle milliseconds is compared with
// the caller's limit. The outcome is a shown frame, an interruption or a timeout, and only the
// timeout ends the process.
std::atomic<int32_t> first_frame_shown{0};
std::atomic<double> event_loop_entered_at{-1.0};
std::atomic<uintptr_t> window_thread_clock_id{0};
std::atomic<bool> window_thread_clock_valid{false};

void note_event_loop_entered() {
    const platform::thread_cpu_clock clock = platform::this_thread_cpu_clock();
    window_thread_clock_id.store(clock.id);
    window_thread_clock_valid.store(clock.valid);
    event_loop_entered_at.store(platform::monotonic_ms());
}

// The baseline moves only on a restart, so small amounts of work add up: from 10.0 ms used, a
// reading of 10.4 keeps counting and 11.0 restarts the count.
double window_stall_watch::still_for(double now_ms, double used_ms) {
    const bool readable = used_ms >= 0.0;
    if (!started_ || now_ms - last_reading_ > reading_gap_ms ||
        (readable && used_ms - used_then_ >= progress_ms)) {
        started_ = true;
        still_since_ = now_ms;
        // An unreadable clock keeps the old baseline, so -1 never becomes the figure that later
        // readings are compared with.
        used_then_ = readable ? used_ms : used_then_;
    }
    last_reading_ = now_ms;
    return now_ms - still_since_;
}

window_wait wait_for_window_ready(uint32_t limit_ms) {
    window_stall_watch watch;
    while (first_frame_shown.load() == 0) {
        if (event_pending.load() != 0) return window_wait::interrupted;
        if (event_loop_entered_at.load() >= 0.0) {
            const platform::thread_cpu_clock clock{window_thread_clock_id.load(),
                                                   window_thread_clock_valid.load()};
            // With a clock that stays unreadable, this becomes a plain wall-time limit counted
            // from the first poll inside the loop.
            if (watch.still_for(platform::monotonic_ms(), platform::thread_cpu_ms(clock)) >= limit_ms)
                return window_wait::timed_out;
        }
        platform::sleep_ms(5);
    }
    return window_wait::shown;
}

void wait_for_window_ready_or_end(uint32_t limit_ms) {
    if (wait_for_window_ready(limit_ms) != window_wait::timed_out) return;
    char line[200];
    std::snprintf(line, sizeof line,
                  "zantrel: the window shows no picture and its OpenGL drawing has stood still for %.0f s; "
                  "it does not finish\n",
                  limit_ms / 1000.0);
    platform::end_process(1, line);
}

} // namespace zantrel
