// Sleeps and clocks on Win32. The system timer runs at 1 ms for the life of the process, so that Sleep(1)
// lasts about a millisecond as it does on Linux, not a whole default timer period (about 15.6 ms): the
// polled waits, the key latency and the timer's tick depend on it.
#include "platform/sleep.h"

#include "platform/win32/win32_window.h"

#include <mmsystem.h>

namespace zantrel::platform {

namespace {
int64_t counter_frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

int64_t counter_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

const int64_t frequency = counter_frequency();
const int64_t process_start = counter_now();

// Held from load to exit; the system lowers the resolution again when the process ends.
struct fine_system_timer {
    fine_system_timer() { timeBeginPeriod(1); }
};
const fine_system_timer fine_timer;

// Nanoseconds since process start, split so that the multiplication cannot overflow.
int64_t now_ns() {
    const int64_t ticks = counter_now() - process_start;
    return ticks / frequency * 1000000000 + ticks % frequency * 1000000000 / frequency;
}

// 100-ns intervals between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr int64_t filetime_unix_origin = 116444736000000000;
} // namespace

void sleep_ms(uint32_t ms) {
    Sleep(ms);
}

double monotonic_ms() {
    return double(now_ns()) / 1e6;
}

int64_t elapsed_ms() {
    return now_ns() / 1000000;
}

calendar_second current_calendar_second() {
    const int64_t before = now_ns();
    FILETIME file_time;
    GetSystemTimePreciseAsFileTime(&file_time);
    const int64_t after = now_ns();
    const int64_t since_unix =
        ((int64_t(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime) - filetime_unix_origin;
    if (since_unix < 0) return {0, elapsed_ms(), false};
    const int64_t second = since_unix / 10000000;
    const int64_t into_second_ns = since_unix % 10000000 * 100;
    // The calendar was read between the two counter readings; their middle is the best guess of when.
    const int64_t began_ns = before + (after - before) / 2 - into_second_ns;
    const int64_t began_ms = began_ns >= 0 ? (began_ns + 999999) / 1000000 : -(-began_ns / 1000000);
    return {second, began_ms, true};
}

std::tm* local_time_of(int64_t second, std::tm& out) {
    // The C library's localtime keeps its result per thread, so this is safe from any thread.
    const __time64_t t = second;
    const std::tm* local = _localtime64(&t);
    if (!local) return nullptr;
    out = *local;
    return &out;
}

} // namespace zantrel::platform
