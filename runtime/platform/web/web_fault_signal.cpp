// The arithmetic fault in WebAssembly: an integer division by zero (or the one division that overflows)
// is a trap of the instruction itself, which unwinds the faulting thread's whole stack and ends it; no
// signal is raised and nothing can resume there. The page sees the trap (web_page.js) and tells the
// backend, which runs the handler as the design wants it run, only on a thread of its own from the pool:
// the faulting one is gone.
#include "platform/precision.h"

#include "platform/threads.h"

#include <emscripten/emscripten.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace zantrel::platform {

namespace {
std::atomic<void (*)(int)> fault_handler{nullptr};
std::atomic<bool> fault_handled{false};

[[noreturn]] void run_fault_handler() {
    if (auto* handler = fault_handler.load()) handler(SIGFPE);
    std::abort(); // the handler never returns; without one the program cannot go on
}
} // namespace

void install_arithmetic_fault_handler(void (*handler)(int)) {
    fault_handler.store(handler);
}

int arithmetic_fault_signal() {
    return SIGFPE;
}

// Never needed while WebAssembly's division traps; the thread that asks is alive, so it runs the handler.
void raise_arithmetic_fault() {
    run_fault_handler();
}

} // namespace zantrel::platform

// A thread of the page trapped on an integer division (main thread): the first such trap runs the
// handler; the handler ends the program, so any later one is part of the same end.
extern "C" EMSCRIPTEN_KEEPALIVE int zantrel_web_arithmetic_fault() {
    using namespace zantrel::platform;
    bool expected = false;
    if (!fault_handled.compare_exchange_strong(expected, true)) return 1;
    return start_thread(run_fault_handler) ? 1 : 0;
}
