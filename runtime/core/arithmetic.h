// The main module's floating-point set-up and the handler for integer arithmetic faults.
#pragma once
#include <cstdint>

namespace zantrel {

// On first call only: 64-bit mantissa precision; every call installs on_arithmetic_fault.
void floating_point_setup();
// Integer division by zero on any thread: the critical "Division by zero" box, then exit code 0.
[[noreturn]] void on_arithmetic_fault(int signal_number);

// The program's integer division, truncating toward zero. A zero divisor, or INT32_MIN / -1, is the
// arithmetic fault on every processor: where the division traps, the division itself raises it (the
// hardware fault stays the mechanism); where it does not, the divisor is looked at first and the same
// handler runs through the platform, as the trap would have run it.
int32_t integer_quotient(int32_t dividend, int32_t divisor);
// The same with the divisor always looked at first, whatever the processor: the form the processors
// that do not trap use, callable on the others so that it is tested everywhere.
int32_t integer_quotient_checked(int32_t dividend, int32_t divisor);

} // namespace zantrel
