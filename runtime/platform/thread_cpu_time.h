// Processor time used by one thread, read from another: a thread that uses none is blocked, however
// long the wall clock runs, while one that uses some is working, however slowly.
#pragma once
#include <cstdint>

namespace zantrel::platform {

// A handle to the processor-time clock of one thread, taken on that thread.
struct thread_cpu_clock {
    uintptr_t id = 0;
    bool valid = false;
};
thread_cpu_clock this_thread_cpu_clock();
// Processor time the thread has used so far, in milliseconds; negative when it cannot be read.
double thread_cpu_ms(thread_cpu_clock clock);

} // namespace zantrel::platform
