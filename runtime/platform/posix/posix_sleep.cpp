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

namespace {
// One reading of the calendar between two readings of the monotonic clock: the calendar's value and the
// monotonic moments just before and just after it. False when the calendar cannot be read.
bool bracketed_calendar(timespec& real, int64_t& before, int64_t& after) {
    before = now_ns();
    if (clock_gettime(CLOCK_REALTIME, &real) != 0) return false;
    after = now_ns();
    // A calendar that counts in whole milliseconds (Emscripten's, from the browser's Date.now) would place
    // the second's start up to a millisecond late; it is read again until it moves on, at most that
    // millisecond, and the moment it moved is then known to a few microseconds.
    timespec resolution{};
    const bool whole_milliseconds = clock_getres(CLOCK_REALTIME, &resolution) == 0 &&
                                    (resolution.tv_sec > 0 || resolution.tv_nsec >= 1000000);
    if (!whole_milliseconds) return true;
    const timespec first = real;
    for (;;) {
        const int64_t last = after;
        if (clock_gettime(CLOCK_REALTIME, &real) != 0) return false;
        after = now_ns();
        if (real.tv_sec != first.tv_sec || real.tv_nsec != first.tv_nsec) {
            before = last;
            return true;
        }
    }
}
} // namespace

calendar_second current_calendar_second() {
    // The calendar was read between two monotonic readings, and their middle is the best guess of when;
    // a thread preempted between them (a crowded machine) widens that window, and the guess was seen 2 ms
    // off. A wide window is read again, a few times at most, and the narrowest is kept.
    constexpr int64_t narrow_ns = 200000;
    constexpr int tries = 8;
    timespec real{};
    int64_t before = 0, after = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        timespec reading;
        int64_t from, to;
        if (!bracketed_calendar(reading, from, to)) return {0, elapsed_ms(), false};
        if (attempt == 0 || to - from < after - before) {
            real = reading;
            before = from;
            after = to;
        }
        if (after - before <= narrow_ns) break;
    }
    const int64_t began_ns = before + (after - before) / 2 - real.tv_nsec - process_start_ns;
    const int64_t began_ms = began_ns >= 0 ? (began_ns + 999999) / 1000000 : -(-began_ns / 1000000);
    return {int64_t(real.tv_sec), began_ms, true};
}

std::tm* local_time_of(int64_t second, std::tm& out) {
    const time_t t = time_t(second);
    return localtime_r(&t, &out);
}

} // namespace zantrel::platform
