// A thread's processor time from its own POSIX clock. The clock id is an integer (a negative one on Linux)
// on every system this backend serves, so it travels in the handle's integer and comes back unchanged;
// the thread must outlive every read.
#include "platform/thread_cpu_time.h"

#include <pthread.h>
#include <time.h>

namespace zantrel::platform {

thread_cpu_clock this_thread_cpu_clock() {
    clockid_t id{};
    if (pthread_getcpuclockid(pthread_self(), &id) != 0) return {};
    return {static_cast<uintptr_t>(id), true};
}

double thread_cpu_ms(thread_cpu_clock clock) {
    if (!clock.valid) return -1.0;
    timespec used{};
    if (clock_gettime(static_cast<clockid_t>(clock.id), &used) != 0) return -1.0;
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}

} // namespace zantrel::platform
