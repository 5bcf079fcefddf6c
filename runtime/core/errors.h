// The pending-error model and the critical errors: runtime operations record failures with raise_error
// and return a neutral result; the program thread reports them at the end of the statement.
#pragma once
#include "core/flags.h"

#include <cstdint>

namespace zantrel {

// True while an error waits to be reported; nearly every runtime operation returns at once then.
inline bool error_pending() {
    return pending_error.load(std::memory_order_relaxed) != 0;
}

// Records error n as the statement's error unless one is pending; critical numbers end the process.
void raise_error(int32_t n);
// Shows the critical error's box and ends the process with exit code 0.
[[noreturn]] void fatal_error(int32_t n);
// True when n is in the critical error table.
bool is_critical_error(int32_t n);

} // namespace zantrel
