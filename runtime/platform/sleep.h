// Sleeping and the monotonic clock: the only places the runtime asks the OS for time.
#pragma once
#include <cstdint>

namespace zantrel::platform {

// Sleeps ms milliseconds; 0 gives up the rest of the time slice.
void sleep_ms(uint32_t ms);
// Milliseconds of wall time since the process started, from a monotonic clock.
double monotonic_ms();
// Whole milliseconds of wall time since the process started; never stands still while threads sleep.
int64_t elapsed_ms();
// Sleeps until the calendar clock has just passed its next whole second (at most one second).
void sleep_until_next_second();

} // namespace zantrel::platform
