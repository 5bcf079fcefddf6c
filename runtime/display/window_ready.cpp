// The wait for the window's one-time set-up, polled like every other flag between the runtime's threads.
#include "display/window_ready.h"

#include "core/flags.h"
#include "platform/process.h"
#include "platform/sleep.h"

#include <cstdio>

namespace zantrel {

std::atomic<int32_t> first_frame_shown{0};

window_wait wait_for_window_ready(uint32_t limit_ms) {
    const double deadline = platform::monotonic_ms() + limit_ms;
    while (first_frame_shown.load() == 0) {
        if (event_pending.load() != 0) return window_wait::interrupted;
        if (platform::monotonic_ms() >= deadline) return window_wait::timed_out;
        platform::sleep_ms(5);
    }
    return window_wait::shown;
}

void wait_for_window_ready_or_end(uint32_t limit_ms) {
    if (wait_for_window_ready(limit_ms) != window_wait::timed_out) return;
    char line[200];
    std::snprintf(line, sizeof line,
                  "zantrel: the window showed no picture within %.0f s; its OpenGL drawing does not finish\n",
                  limit_ms / 1000.0);
    platform::end_process(1, line);
}

} // namespace zantrel
