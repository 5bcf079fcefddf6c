// Threads on POSIX: pthreads with default attributes, detached since nothing ever joins them.
#include "platform/threads.h"

#include <pthread.h>

namespace zantrel::platform {

namespace {
void* trampoline(void* body) {
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}
} // namespace

bool start_thread(void (*body)()) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, trampoline, reinterpret_cast<void*>(body)) != 0) return false;
    pthread_detach(thread);
    return true;
}

// The C++ library waits on a futex here: the kernel compares and sleeps in one step.
void wait_while_flag_is(const std::atomic<uint8_t>& flag, uint8_t value) {
    flag.wait(value);
}

void wake_flag_waiters(std::atomic<uint8_t>& flag) {
    flag.notify_all();
}

} // namespace zantrel::platform
