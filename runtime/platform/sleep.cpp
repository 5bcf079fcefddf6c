// Sleeps and the monotonic clock on POSIX.
#include "platform/sleep.h"

#include <ctime>
#include <sched.h>

namespace zantrel::platform {

namespace {
int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
const int64_t process_start_ns = now_ns();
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

double monotonic_ms() {
    return double(now_ns() - process_start_ns) / 1e6;
}

int64_t elapsed_ms() {
    return (now_ns() - process_start_ns) / 1000000;
}

void sleep_until_next_second() {
    const time_t start = std::time(nullptr);
    if (start == time_t(-1)) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Sleep to just short of the boundary, then poll finely so the wake-up lands on the second change.
    long remaining_ns = 1000000000L - now.tv_nsec - 2000000L;
    if (now.tv_sec == start && remaining_ns > 0) {
        timespec ts{0, remaining_ns};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    while (std::time(nullptr) == start) {
        timespec ts{0, 100000L};
        nanosleep(&ts, nullptr);
    }
}

} // namespace zantrel::platform
