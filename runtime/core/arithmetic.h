// The main module's floating-point set-up and the handler for integer arithmetic faults.
#pragma once

namespace zantrel {

// On first call only: 64-bit mantissa precision; every call installs on_arithmetic_fault.
void floating_point_setup();
// Integer division by zero on any thread: the critical "Division by zero" box, then exit code 0.
[[noreturn]] void on_arithmetic_fault(int signal_number);

} // namespace zantrel
