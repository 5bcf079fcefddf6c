// The bodies of the runtime's own threads and the shutdown sequence that ends the process.
#pragma once
#include <cstdint>

namespace zantrel {

// The main module the program thread runs (set by start-up before the thread exists).
void set_main_module(void (*main_module)());
// Program thread: runs the main module; parks if it ever returns.
void program_thread_main();
// Timer thread: scans the timer traps every millisecond until the shutdown starts; while no timer trap
// is switched on it sleeps instead, until the shutdown starts.
void timer_thread_main();
// Housekeeping thread: the 16 ms cycle of frame production, lock-key sync and the watch for the end.
[[noreturn]] void housekeeping_thread_main();
// Stops the program and timer threads and ends the process with exit code 0.
[[noreturn]] void shutdown_sequence();
// Writes the legacy tick count for milliseconds since midnight m into the emulated low memory.
void store_legacy_ticks(uint32_t m);

} // namespace zantrel
