// Sleeps and the monotonic clock on POSIX.
#include "platform/sleep.h"

#include <sched.h>
#include <time.h>

namespace zantrel::platform {

namespace {
double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}
const double process_start_ms = now_ms();
} // namespace

void sleep_ms(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

double monotonic_ms() { return now_ms() - process_start_ms; }

} // namespace zantrel::platform
