// The wait for the window's one-time set-up, polled like every other flag between the runtime's threads.
#include "display/window_ready.h"

#include "core/flags.h"
#include "platform/sleep.h"

namespace zantrel {

std::atomic<int32_t> first_frame_shown{0};

bool wait_for_window_ready(uint32_t limit_ms) {
    const double deadline = platform::monotonic_ms() + limit_ms;
    while (first_frame_shown.load() == 0) {
        if (event_pending.load() != 0 || platform::monotonic_ms() >= deadline) return false;
        platform::sleep_ms(5);
    }
    return true;
}

} // namespace zantrel
