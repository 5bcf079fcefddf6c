// A thread's processor time in a page. A browser tells no thread's processor time, and no thread of the
// page can block inside a driver the way a desktop's window thread can: the window thread always returns
// to the browser between its callbacks. So every thread counts as working for as long as it runs, and a
// slow start (a software WebGL, a tab in the background) is waited for rather than taken for a stuck one.
#include "platform/thread_cpu_time.h"

#include "platform/sleep.h"

namespace zantrel::platform {

thread_cpu_clock this_thread_cpu_clock() {
    return {1, true};
}

double thread_cpu_ms(thread_cpu_clock clock) {
    if (!clock.valid) return -1.0;
    return monotonic_ms();
}

} // namespace zantrel::platform
