// Floating-point precision and arithmetic faults. Floating-point exceptions stay masked, so only
// integer faults reach the handler.
#include "core/arithmetic.h"

#include "core/errors.h"
#include "platform/precision.h"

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

} // namespace zantrel
