// Thread creation (detached threads with the default stack at normal priority) and the one way a thread
// sleeps until another changes a flag.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel::platform {

// Starts body on a new detached thread; false when the thread could not be created.
bool start_thread(void (*body)());

// Blocks the calling thread while flag holds value. A thread that changes the flag ends the wait by
// calling wake_flag_waiters after its store; no wake-up is lost between a waiter's check and its sleep.
void wait_while_flag_is(const std::atomic<uint8_t>& flag, uint8_t value);
void wake_flag_waiters(std::atomic<uint8_t>& flag);

} // namespace zantrel::platform
