// Floating-point precision and arithmetic faults. Floating-point exceptions stay masked, so only
// integer faults reach the handler.
#include "core/arithmetic.h"

#include "core/errors.h"
#include "platform/precision.h"
#include "platform/processor.h"

#include <atomic>

namespace zantrel {

namespace {
std::atomic<bool> precision_set{false};
}

void floating_point_setup() {
    if (!precision_set.exchange(true)) platform::set_extended_precision();
    platform::install_arithmetic_fault_handler(on_arithmetic_fault);
}

void on_arithmetic_fault(int signal_number) {
    (void)signal_number;
    raise_error(11);
    // raise_error does not return for a critical number; fatal_error is the guarantee.
    fatal_error(11);
}

// Out of line, so that the division is an instruction of its own at the call, which the optimiser cannot
// drop or move; and unchecked by the undefined-behaviour sanitizer, since the processor's fault is the
// mechanism where there is one.
__attribute__((noinline, no_sanitize("integer-divide-by-zero", "signed-integer-overflow"))) int32_t
integer_quotient(int32_t dividend, int32_t divisor) {
    if constexpr (platform::integer_division_traps)
        return dividend / divisor;
    else
        return integer_quotient_checked(dividend, divisor);
}

int32_t integer_quotient_checked(int32_t dividend, int32_t divisor) {
    if (divisor == 0 || (divisor == -1 && dividend == INT32_MIN)) platform::raise_arithmetic_fault();
    return dividend / divisor;
}

} // namespace zantrel
