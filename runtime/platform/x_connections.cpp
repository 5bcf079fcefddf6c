// The X set-up guard and the fork handlers that make every fork wait for it.
#include "platform/x_connections.h"

#include <mutex>
#include <pthread.h>

namespace zantrel::platform {

namespace {
std::mutex setup_mutex;

void before_fork() {
    setup_mutex.lock();
}
void after_fork() {
    setup_mutex.unlock();
}

const bool fork_handlers_installed = pthread_atfork(before_fork, after_fork, after_fork) == 0;
} // namespace

void x_setup_lock() {
    (void)fork_handlers_installed;
    setup_mutex.lock();
}

void x_setup_unlock() {
    setup_mutex.unlock();
}

} // namespace zantrel::platform
