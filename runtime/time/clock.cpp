// Module time (floor 2) -- the millisecond tick clock, its tie to the time of day, the timer.
//   Runs:  the sync at start-up on the window thread; reads from any thread.
//   Touches: core and platform.
//
// Tick clock, clock synchronisation and the timer. The sync values are written once at start-up,
// before the other threads exist, and only read afterwards.
#include "time/clock.h"

#include "core/errors.h"
#include "core/flags.h"
#include "platform/sleep.h"

#include <atomic>
#include <cmath>

namespace zantrel {

namespace {
std::atomic<uint32_t> clock_sync_tick{0};
std::atomic<uint32_t> clock_sync_ms{0};
constexpr uint32_t ms_per_day = 86400000;
} // namespace

int64_t tick_clock_ms() {
    return platform::elapsed_ms();
}

uint32_t ms_of_day(const std::tm* local) {
    if (!local) return 0;
    return uint32_t(local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec) * 1000u;
}

void clock_sync() {
    // The tie is to the start of the calendar second in progress, read together with the tick clock,
    // rather than to the next second waited for: the same whole-second tie, without holding start-up
    // for up to a second. That start may lie before the process began; the tick then wraps below zero,
    // which the unsigned arithmetic of local_ms_since_midnight carries through.
    const platform::calendar_second now = platform::current_calendar_second();
    clock_sync_tick.store(uint32_t(uint64_t(now.began_ms)));
    std::tm broken_down{};
    clock_sync_ms.store(ms_of_day(platform::local_time_of(now.valid ? now.second : 0, broken_down)));
}

uint32_t ms_since_midnight_at(uint32_t tick, uint32_t sync_tick, uint32_t sync_ms) {
    return (tick - sync_tick + sync_ms) % ms_per_day;
}

uint32_t local_ms_since_midnight() {
    return ms_since_midnight_at(uint32_t(uint64_t(tick_clock_ms())), clock_sync_tick.load(),
                                clock_sync_ms.load());
}

uint64_t round_to_uint64(platform::extended x) {
    const platform::extended two_to_63 = platform::extended(uint64_t(1) << 63);
    bool top_bit = false;
    if (x > platform::extended(INT64_MAX)) {
        x -= two_to_63;
        top_bit = true;
    }
    uint64_t n = uint64_t(platform::nearest_int64(x));
    if (top_bit) n |= uint64_t(1) << 63;
    return n;
}

double timer_seconds_at(uint32_t m, double accuracy, int32_t accuracy_given) {
    const volatile double s = double(m) / 1000.0;
    double f = 18.2;
    if (accuracy_given != 0) {
        if (!(accuracy > 0)) {
            raise_error(5);
            return 0.0;
        }
        f = 1.0 / accuracy;
    }
    // volatile keeps every step rounded to double as it would be when stored.
    const volatile double q = s * f;
    const uint64_t n = round_to_uint64(platform::extended(q));
    const volatile double r = double(n) / f;
    if (accuracy_given == 0) return double(float(r));
    return r;
}

double timer_seconds(double accuracy, int32_t accuracy_given) {
    if (error_pending()) return 0.0;
    return timer_seconds_at(local_ms_since_midnight(), accuracy, accuracy_given);
}

uint32_t clock_sync_tick_value() {
    return clock_sync_tick.load();
}
uint32_t clock_sync_ms_value() {
    return clock_sync_ms.load();
}

} // namespace zantrel
