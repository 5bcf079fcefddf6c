// The arithmetic fault in WebAssembly: an integer division by zero is a trap of the instruction itself,
// which no handler can resume from, so no signal is ever raised; the handler is kept for the interface's
// sake and the trap ends the program as the page shows it.
#include "platform/precision.h"

#include <atomic>
#include <csignal>

namespace zantrel::platform {

namespace {
std::atomic<void (*)(int)> fault_handler{nullptr};
} // namespace

void install_arithmetic_fault_handler(void (*handler)(int)) {
    fault_handler.store(handler);
}

int arithmetic_fault_signal() {
    return SIGFPE;
}

} // namespace zantrel::platform
