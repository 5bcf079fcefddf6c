// The x87 80-bit extended format computed in software, for systems whose long double is something else
// (WebAssembly's is the 128-bit IEEE format): the same bits as the x87 unit gives with a 64-bit mantissa,
// round to nearest even and every exception masked, for the few operations the runtime evaluates in
// extended precision. Plain integer arithmetic only, so it gives the same results everywhere.
#pragma once
#include <compare>
#include <concepts>
#include <cstdint>

namespace zantrel::platform {

struct soft_extended;

soft_extended soft_from_double(double x);
soft_extended soft_from_float(float x);
soft_extended soft_from_int64(int64_t x);
soft_extended soft_from_uint64(uint64_t x);
soft_extended soft_add(soft_extended a, soft_extended b);
soft_extended soft_subtract(soft_extended a, soft_extended b);
soft_extended soft_multiply(soft_extended a, soft_extended b);
soft_extended soft_divide(soft_extended a, soft_extended b);
std::partial_ordering soft_compare(soft_extended a, soft_extended b);
double soft_to_double(soft_extended x);
float soft_to_float(soft_extended x);
// Nearest integer, ties to even, as the x87's integer store gives it: INT64_MIN (the integer
// indefinite) for a NaN, an infinity or a result outside the signed 64-bit range.
int64_t soft_nearest_int64(soft_extended x);

// The value in the x87's own layout: the 64-bit significand with its explicit integer bit, then the
// sign and the 15-bit biased exponent; so a test can compare it bit for bit with the hardware's.
struct soft_extended {
    uint64_t significand = 0;
    uint16_t sign_exponent = 0;

    soft_extended() = default;
    // Converting constructors as long double has them, so expressions read as they do with it.
    soft_extended(double x) : soft_extended(soft_from_double(x)) {}
    soft_extended(float x) : soft_extended(soft_from_float(x)) {}
    template <std::signed_integral T> soft_extended(T x) : soft_extended(soft_from_int64(x)) {}
    template <std::unsigned_integral T> soft_extended(T x) : soft_extended(soft_from_uint64(x)) {}

    explicit operator double() const { return soft_to_double(*this); }
    explicit operator float() const { return soft_to_float(*this); }

    friend soft_extended operator+(soft_extended a, soft_extended b) { return soft_add(a, b); }
    friend soft_extended operator-(soft_extended a, soft_extended b) { return soft_subtract(a, b); }
    friend soft_extended operator*(soft_extended a, soft_extended b) { return soft_multiply(a, b); }
    friend soft_extended operator/(soft_extended a, soft_extended b) { return soft_divide(a, b); }
    // The x87's change of sign: the sign bit alone, of NaNs too.
    friend soft_extended operator-(soft_extended a) {
        a.sign_exponent ^= 0x8000;
        return a;
    }
    soft_extended& operator+=(soft_extended b) { return *this = *this + b; }
    soft_extended& operator-=(soft_extended b) { return *this = *this - b; }
    soft_extended& operator*=(soft_extended b) { return *this = *this * b; }
    soft_extended& operator/=(soft_extended b) { return *this = *this / b; }

    friend std::partial_ordering operator<=>(soft_extended a, soft_extended b) { return soft_compare(a, b); }
    friend bool operator==(soft_extended a, soft_extended b) { return soft_compare(a, b) == 0; }
};

inline soft_extended soft_from_bits(uint64_t significand, uint16_t sign_exponent) {
    soft_extended x;
    x.significand = significand;
    x.sign_exponent = sign_exponent;
    return x;
}

} // namespace zantrel::platform
