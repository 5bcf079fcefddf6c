// Module core (floor 1) -- the state every other module stands on.
//   Owns:  the process-wide flags and request words, error numbers, raise_error, statement_check and the
//          dialogs' front end, the emulated low-memory array, the variable pool, arithmetic set-up, the
//          trap and device tables and the program's arguments.
//   Runs:  flags are written by one thread per transition and polled by the others; statement_check on
//          the program thread.
//   Touches: platform only.
//
// Storage of the process-wide flags, with their load values.
#include "core/flags.h"

#include "platform/threads.h"

namespace zantrel {

std::atomic<int32_t> event_pending{0};
std::atomic<uint32_t> pending_error{0};
std::atomic<uint8_t> exit_requested{0};
std::atomic<int32_t> close_requests{0};
std::atomic<uint8_t> shutdown_started{0};
std::atomic<uint8_t> paused{0};
std::atomic<int32_t> threads_stopped{0};
std::atomic<int32_t> threads_started{0};
std::atomic<int32_t> window_created{0};
std::atomic<int32_t> auto_display{1};
std::atomic<int32_t> frame_tick{0};
std::atomic<int32_t> fbo_supported{0};
std::atomic<int32_t> default_screen_flag{1};

void raise_shutdown_started() {
    shutdown_started.store(1);
    platform::wake_flag_waiters(shutdown_started);
}

void flags_reset() {
    event_pending = 0;
    pending_error = 0;
    exit_requested = 0;
    close_requests = 0;
    shutdown_started = 0;
    paused = 0;
    threads_stopped = 0;
    threads_started = 0;
    window_created = 0;
    auto_display = 1;
    frame_tick = 0;
    fbo_supported = 0;
    default_screen_flag = 1;
}

} // namespace zantrel
