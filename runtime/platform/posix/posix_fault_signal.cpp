// The arithmetic-fault signal on Linux: SIGFPE, left at once for an ordinary call (x86-64, whose integer
// division traps), or raised by the program itself before a division that would not trap (aarch64).
#include "platform/precision.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ucontext.h>

namespace zantrel::platform {

namespace {
std::atomic<void (*)(int)> fault_handler{nullptr};

// Runs the handler as an ordinary call on the faulting thread; it shows a box and ends the process.
[[noreturn]] void run_fault_handler() {
    if (auto* handler = fault_handler.load()) handler(SIGFPE);
    std::abort(); // resuming would only repeat the faulting division
}

// A division fault is synchronous, but a box and process exit are no work for a signal frame: the
// frame is left at once and the handler runs as if the faulting instruction had called it.
void on_fault_signal(int, siginfo_t*, void* context) {
#if defined(__x86_64__)
    auto* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    auto stack = static_cast<uintptr_t>(registers[REG_RSP]);
    stack = ((stack - 128) & ~uintptr_t(15)) - 8; // past the red zone, aligned as after a call
    registers[REG_RSP] = static_cast<greg_t>(stack);
    registers[REG_RIP] = reinterpret_cast<greg_t>(&run_fault_handler);
#else
    run_fault_handler();
#endif
}
} // namespace

void install_arithmetic_fault_handler(void (*handler)(int)) {
    fault_handler.store(handler);
    struct sigaction action {};
    action.sa_sigaction = on_fault_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

int arithmetic_fault_signal() {
    return SIGFPE;
}

void raise_arithmetic_fault() {
    if (fault_handler.load() == nullptr) {
        std::signal(SIGFPE, SIG_DFL);
        std::raise(SIGFPE);
    }
    run_fault_handler();
}

} // namespace zantrel::platform
