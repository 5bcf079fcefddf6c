// The arithmetic-fault signal on Win32. An integer division by zero is a structured exception there, which
// the C library's signal() does not turn into SIGFPE on every thread; a vectored handler sees it first on
// the faulting thread, in an ordinary call frame, and runs the runtime's handler, which shows its box and
// ends the process. signal() still catches the floating-point faults the C library reports as SIGFPE.
#include "platform/precision.h"

#include "platform/win32/win32_window.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace zantrel::platform {

namespace {
std::atomic<void (*)(int)> fault_handler{nullptr};

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_INT_DIVIDE_BY_ZERO && code != EXCEPTION_INT_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    if (auto* handler = fault_handler.load()) handler(SIGFPE);
    std::abort(); // resuming would only repeat the faulting division
}
} // namespace

void install_arithmetic_fault_handler(void (*handler)(int)) {
    static const bool installed = AddVectoredExceptionHandler(1, on_exception) != nullptr;
    (void)installed;
    fault_handler.store(handler);
    std::signal(SIGFPE, handler);
}

int arithmetic_fault_signal() {
    return SIGFPE;
}

// Never needed while x86's division traps: the handler as the exception would run it.
void raise_arithmetic_fault() {
    if (auto* handler = fault_handler.load()) handler(SIGFPE);
    std::abort();
}

} // namespace zantrel::platform
