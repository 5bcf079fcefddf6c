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

} // namespace zantrel::platform
