// The runtime's time base: the millisecond tick clock since process start, its one-time tie to the
// local time of day, and the seconds-since-midnight timer with its quantisation.
#pragma once
#include "platform/precision.h"

#include <cstdint>
#include <ctime>

namespace zantrel {

// Milliseconds of real time since the process started.
int64_t tick_clock_ms();
// Ties the tick clock to the time of day: to the start of the calendar second in progress, without waiting.
void clock_sync();
// Milliseconds since local midnight, advancing with the tick clock from the synchronisation.
uint32_t local_ms_since_midnight();
// Seconds since local midnight in steps of accuracy (1/18.2 s and single precision when not given).
double timer_seconds(double accuracy, int32_t accuracy_given);
// Rounds to the nearest unsigned 64-bit integer, ties to even, over the whole unsigned range.
uint64_t round_to_uint64(platform::extended x);

// The pieces above on given values, so every case can be checked without waiting for the clock.
uint32_t ms_since_midnight_at(uint32_t tick, uint32_t sync_tick, uint32_t sync_ms);
// clock_sync_ms for a broken-down local time; 0 when there is none.
uint32_t ms_of_day(const std::tm* local);
// timer_seconds for a given millisecond count m, steps 3 to 8 (raises error 5 for a bad accuracy).
double timer_seconds_at(uint32_t m, double accuracy, int32_t accuracy_given);

// The synchronisation values (0 until clock_sync has run). The tick is that of the second's start, in the
// low 32 bits, so it wraps when the second began before the process did.
uint32_t clock_sync_tick_value();
uint32_t clock_sync_ms_value();

} // namespace zantrel
