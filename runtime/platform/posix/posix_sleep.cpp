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

calendar_second current_calendar_second() {
    timespec real;
    const int64_t before = now_ns();
    if (clock_gettime(CLOCK_REALTIME, &real) != 0) return {0, elapsed_ms(), false};
    const int64_t after = now_ns();
    // The calendar was read between the two monotonic readings; their middle is the best guess of when.
    const int64_t began_ns = before + (after - before) / 2 - real.tv_nsec - process_start_ns;
    const int64_t began_ms = began_ns >= 0 ? (began_ns + 999999) / 1000000 : -(-began_ns / 1000000);
    return {int64_t(real.tv_sec), began_ms, true};
}

std::tm* local_time_of(int64_t second, std::tm& out) {
    const time_t t = time_t(second);
    return localtime_r(&t, &out);
}

} // namespace zantrel::platform
