// The main module's per-statement arithmetic in the fast forms the measured loop uses, next to the
// extended-precision forms they stand for; a randomized test keeps the two in agreement.
#pragma once
#include "platform/precision.h"

#include <cmath>

namespace zantrel {

// a + b evaluated in extended precision and rounded to single, as written.
inline float single_sum_extended(float a, float b) {
    return static_cast<float>(static_cast<platform::extended>(a) + static_cast<platform::extended>(b));
}
// The same in single precision: extended keeps more than twice single's mantissa plus two bits, so
// rounding twice gives the correctly rounded single sum.
inline float single_sum(float a, float b) {
    return a + b;
}

// The loop's next count: the single variable plus the step, in extended precision, rounded to double.
inline double next_count_extended(float v, double step) {
    return static_cast<double>(static_cast<platform::extended>(v) + static_cast<platform::extended>(step));
}
// The same without the extended unit for a whole-numbered count and a step of 1: the sum is exact in
// extended, so rounding it to double once gives what the extended form gives.
inline double next_count(float v, double step) {
    if (step == 1.0 && v == std::trunc(v)) return static_cast<double>(v) + 1.0;
    return next_count_extended(v, step);
}

// Whole counts below this (2^24) are exact in single precision, and so are their sums with 1 and with 50
// up to it: a loop counting from 1 by 1 to a limit below it can keep its count as an integer.
constexpr double whole_count_limit = 16777216.0;

} // namespace zantrel
