// Extended precision and the arithmetic-fault signal.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>

// The x87's own format where long double is it (x86 Linux, mingw-w64); elsewhere (WebAssembly, whose long
// double is the 128-bit IEEE format) the same format in software. ZANTREL_SOFT_EXTENDED picks the
// software one on x86 too, so that every test can run on it beside the hardware.
#if LDBL_MANT_DIG != 64 || defined(ZANTREL_SOFT_EXTENDED)
#define ZANTREL_EXTENDED_IN_SOFTWARE 1
#include "platform/soft_extended.h"
#endif

namespace zantrel::platform {

// The type in which expressions of the main module are evaluated before they are stored: a 64-bit
// mantissa and a 15-bit exponent, rounding to nearest even.
#ifdef ZANTREL_EXTENDED_IN_SOFTWARE
using extended = soft_extended;
inline int64_t nearest_int64(extended x) {
    return soft_nearest_int64(x);
}
#else
using extended = long double;
// Nearest integer, ties to even: INT64_MIN for a NaN, an infinity or a value outside the range, as the
// x87's integer store gives it.
inline int64_t nearest_int64(extended x) {
    return std::llrint(x);
}
#endif

// Sets the x87 unit to a 64-bit mantissa and round-to-nearest-even, all exceptions masked (where there is one).
void set_extended_precision();
// Reads the x87 control word (for tests); 0 where there is no x87 unit.
unsigned x87_control_word();
// Installs handler for the arithmetic-fault signal (integer division by zero), process-wide. It runs on
// the faulting thread outside the signal frame, so it may do anything; it must not return.
void install_arithmetic_fault_handler(void (*handler)(int));
// The number of the arithmetic-fault signal.
int arithmetic_fault_signal();
// The arithmetic fault raised by the program itself, where the processor's division does not trap
// (platform/processor.h): the installed handler runs as an ordinary call on this thread, as after a
// trapping division; without one the process ends as the signal's default would end it.
[[noreturn]] void raise_arithmetic_fault();

} // namespace zantrel::platform
