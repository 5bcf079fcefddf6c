// Processor time of one thread on Win32: a handle of its own to the thread, kept for the life of the
// process, and the thread's kernel and user times.
#include "platform/thread_cpu_time.h"

#include "platform/win32/win32_window.h"

namespace zantrel::platform {

thread_cpu_clock this_thread_cpu_clock() {
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                         THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0))
        return {};
    return {reinterpret_cast<uintptr_t>(thread), true};
}

double thread_cpu_ms(thread_cpu_clock clock) {
    if (!clock.valid) return -1;
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(reinterpret_cast<HANDLE>(clock.id), &created, &exited, &kernel, &user)) return -1;
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 1e4;
}

} // namespace zantrel::platform
