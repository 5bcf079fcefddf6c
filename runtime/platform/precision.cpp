// x87 control word and SIGFPE on x86-64 Linux.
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

unsigned x87_control_word() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
#else
    return 0;
#endif
}

void set_extended_precision() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short word = static_cast<unsigned short>(x87_control_word());
    // Precision control bits 8-9 = 11 (64-bit mantissa), rounding bits 10-11 = 00 (nearest, ties to
    // even), exception masks bits 0-5 all set.
    word = static_cast<unsigned short>((word & ~0x0F00u) | 0x0300u | 0x003Fu);
    __asm__ volatile("fldcw %0" : : "m"(word));
#endif
}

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

} // namespace zantrel::platform
