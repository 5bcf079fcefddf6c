// The key-trap and timer-trap tables. No trap is ever armed in this system; start-up only gives the
// key slots their fixed codes and marks the one timer record present.
#pragma once
#include <cstdint>

namespace zantrel {

constexpr int32_t key_trap_slots = 32;

struct timer_trap {
    bool present = false;
    bool has_handler = false;
    bool on = false;
    bool outstanding = false;
};

// Start-up: F1-F10 in slots 1-10, Up, Left, Right, Down in 11-14, F11 and F12 in 30 and 31.
void traps_init();
// The key code of key-trap slot i (0 when unassigned).
int32_t key_trap_code(int32_t slot);
const timer_trap& timer_trap_record();
// Scans the timer traps for due ones at the given time in seconds; nothing is ever due here.
void timer_traps_scan(double seconds);
// True when some timer trap is switched on, so that a scan could find it due; never in this system.
// (Whatever switched one on would have to wake the timer thread, which sleeps while this is false.)
bool timer_traps_armed();

} // namespace zantrel
