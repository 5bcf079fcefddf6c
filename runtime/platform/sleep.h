// Sleeping and the monotonic clock: the only places the runtime asks the OS for time.
#pragma once
#include <cstdint>
#include <ctime>

namespace zantrel::platform {

// Sleeps ms milliseconds; 0 gives up the rest of the time slice.
void sleep_ms(uint32_t ms);
// Milliseconds of wall time since the process started, from a monotonic clock.
double monotonic_ms();
// Whole milliseconds of wall time since the process started; never stands still while threads sleep.
int64_t elapsed_ms();
// The calendar second in progress and the moment it began, in whole milliseconds of elapsed_ms (before
// the process started, so negative, if the second began earlier; rounded up, so never ahead of the
// calendar). valid is false when the calendar clock cannot be read.
struct calendar_second {
    int64_t second;
    int64_t began_ms;
    bool valid;
};
calendar_second current_calendar_second();
// The local time of day at a calendar second, broken down into out; null when it cannot be had.
std::tm* local_time_of(int64_t second, std::tm& out);

} // namespace zantrel::platform
