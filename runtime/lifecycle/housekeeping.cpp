// The runtime threads' bodies: the program thread's main module, the timer thread's millisecond scan
// and the housekeeping cycle that produces frames, keeps the lock keys in step and ends the process.
#include "lifecycle/housekeeping.h"

#include "core/flags.h"
#include "core/low_memory.h"
#include "core/production_requests.h"
#include "core/statement_check.h"
#include "core/traps.h"
#include "display/frame_production.h"
#include "input/key_sync.h"
#include "platform/process.h"
#include "platform/sleep.h"
#include "platform/threads.h"
#include "time/clock.h"

#include <atomic>

namespace zantrel {

namespace {
std::atomic<void (*)()> main_module_body{nullptr};
} // namespace

void set_main_module(void (*main_module)()) {
    main_module_body.store(main_module);
}

void program_thread_main() {
    if (auto body = main_module_body.load()) body();
    // A main module ends through program end and never comes back; one that does ends the program.
    exit_requested.store(1);
    park_program_thread();
}

void timer_thread_main() {
    for (;;) {
        // With no timer trap switched on a scan can find nothing due, so instead of waking every
        // millisecond to find nothing the thread sleeps until the shutdown starts; from there on it runs
        // its cycle as always, so it still ends one scan and one millisecond after that.
        if (!timer_traps_armed()) platform::wait_while_flag_is(shutdown_started, 0);
        timer_traps_scan(double(tick_clock_ms()) * 0.001);
        platform::sleep_ms(1);
        if (shutdown_started.load() != 0) {
            threads_stopped.fetch_or(2);
            return;
        }
    }
}

void store_legacy_ticks(uint32_t m) {
    const uint32_t k = uint32_t(double(m) * 0.0182);
    std::atomic_ref<uint8_t>(low_memory[0x46C]).store(uint8_t(k), std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(low_memory[0x46D]).store(uint8_t(k >> 8), std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(low_memory[0x46E]).store(uint8_t(k >> 16), std::memory_order_relaxed);
}

void housekeeping_thread_main() {
    bool phase = false;
    for (;;) {
        if (close_requests.load() != 0) shutdown_sequence();
        store_legacy_ticks(local_ms_since_midnight());
        // The cycle's 15 ms and 1 ms sleeps, as one: nothing happens between them, so one wake-up does.
        platform::sleep_ms(16);
        if (exit_requested.load() != 0) shutdown_sequence();
        phase = !phase;
        if (phase) {
            if (auto_display.load() != 0) produce_frame();
            frame_tick.fetch_add(1);
        } else {
            lock_key_sync();
        }
    }
}

void shutdown_sequence() {
    raise_shutdown_started();
    event_pending.store(1);
    while (threads_stopped.load() != 3) {
        // No frame is made from now on, so a screen-mode change waiting for production to pause may go
        // ahead; otherwise the program thread would wait for ever and never reach its statement end.
        auto expected = production_pause_state::requested;
        production_pause.compare_exchange_strong(expected, production_pause_state::granted);
        platform::sleep_ms(16);
    }
    // Not on this system's paths: closing open files and network connections.
    platform::exit_process(0);
}

} // namespace zantrel
