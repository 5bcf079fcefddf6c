// Trap tables; written by start-up before the timer thread starts scanning.
#include "core/traps.h"

namespace zantrel {

namespace {
int32_t key_trap_codes[key_trap_slots] = {};
timer_trap timer_record;
} // namespace

void traps_init() {
    for (int32_t slot = 0; slot < key_trap_slots; ++slot)
        key_trap_codes[slot] = 0;
    for (int32_t f = 1; f <= 10; ++f)
        key_trap_codes[f] = 0x3B00 + 256 * (f - 1);
    key_trap_codes[11] = 0x4800; // Up
    key_trap_codes[12] = 0x4B00; // Left
    key_trap_codes[13] = 0x4D00; // Right
    key_trap_codes[14] = 0x5000; // Down
    key_trap_codes[30] = 0x8500; // F11
    key_trap_codes[31] = 0x8600; // F12
    timer_record = {true, false, false, false};
}

int32_t key_trap_code(int32_t slot) {
    return slot >= 0 && slot < key_trap_slots ? key_trap_codes[slot] : 0;
}

const timer_trap& timer_trap_record() {
    return timer_record;
}

bool timer_traps_armed() {
    return timer_record.present && timer_record.on;
}

void timer_traps_scan(double seconds) {
    // Not on this system's paths: marking a due timer outstanding and raising event_pending.
    (void)seconds;
}

} // namespace zantrel
