// Threads on Win32: the C library's _beginthread, so that each thread gets the C library's per-thread
// state, with the default stack; each thread sets itself to normal priority before its body runs, as it
// cannot have ended by then (a handle from _beginthread may already be closed when the creator uses it).
#include "platform/threads.h"

#include "platform/win32/win32_window.h"

#include <process.h>

namespace zantrel::platform {

namespace {
void __cdecl trampoline(void* body) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    reinterpret_cast<void (*)()>(body)();
}
} // namespace

bool start_thread(void (*body)()) {
    return _beginthread(trampoline, 0, reinterpret_cast<void*>(body)) != uintptr_t(-1);
}

// Not std::atomic::wait: this toolchain's C++ library has no futex on Windows and waits on a condition
// variable it signals without taking the lock, so a wake-up that falls between a waiter's check and its
// sleep is lost and the waiter sleeps for ever (seen: a waiting thread that never woke). One lock and one
// condition variable serve every flag: a waiter checks under the lock and sleeps with it released in one
// step, and a waker passes through the lock after its store, so it cannot slip in between.
namespace {
SRWLOCK flag_lock = SRWLOCK_INIT;
CONDITION_VARIABLE flag_changed = CONDITION_VARIABLE_INIT;
} // namespace

void wait_while_flag_is(const std::atomic<uint8_t>& flag, uint8_t value) {
    if (flag.load() != value) return;
    AcquireSRWLockExclusive(&flag_lock);
    while (flag.load() == value)
        SleepConditionVariableSRW(&flag_changed, &flag_lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&flag_lock);
}

void wake_flag_waiters(std::atomic<uint8_t>&) {
    AcquireSRWLockExclusive(&flag_lock);
    ReleaseSRWLockExclusive(&flag_lock);
    WakeAllConditionVariable(&flag_changed);
}

} // namespace zantrel::platform
