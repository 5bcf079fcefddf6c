// Extended precision and the arithmetic-fault signal.
#pragma once

namespace zantrel::platform {

// The type in which expressions of the main module are evaluated before they are stored.
using extended = long double;

// Sets the x87 unit to a 64-bit mantissa and round-to-nearest-even, all exceptions masked.
void set_extended_precision();
// Reads the x87 control word (for tests).
unsigned x87_control_word();
// Installs handler for the arithmetic-fault signal (integer division by zero), process-wide. It runs on
// the faulting thread outside the signal frame, so it may do anything; it must not return.
void install_arithmetic_fault_handler(void (*handler)(int));
// The number of the arithmetic-fault signal.
int arithmetic_fault_signal();

} // namespace zantrel::platform
