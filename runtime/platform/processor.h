// What the processor decides, for the floors above, which never test which processor they run on: the
// widest vector store and what a function storing that width must be compiled for, the float-to-integer
// rounding of coordinates, and whether an integer division by zero traps. Any thread may ask; the
// answers are constant for the process.
#pragma once
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define ZANTREL_PROCESSOR_X86 1
#elif defined(__aarch64__)
#include <arm_neon.h>
#define ZANTREL_PROCESSOR_AARCH64 1
#endif

// What a function that stores 64 or 32 bytes at a time is compiled for, as [[with_stores_64]]: on x86 the
// extension that has stores of that width (AVX-512BW, AVX2), chosen at run time by widest_store_bytes();
// elsewhere nothing, the compiler splitting the wide vector into the processor's own 16-byte stores
// (aarch64's q registers, paired; WebAssembly's v128).
#ifdef ZANTREL_PROCESSOR_X86
#define with_stores_64 gnu::target("avx512bw")
#define with_stores_32 gnu::target("avx2")
#else
#define with_stores_64
#define with_stores_32
#endif

namespace zantrel::platform {

// The widest vector that the compiler writes as the processor's own stores, one register each: a row
// written W bytes to a turn of its loop is W / this many vectors in the turn. On x86 a function built for
// a width stores a vector of that width at once; on aarch64 GCC would break a vector wider than a q
// register into 8-byte general-register stores, so wider forms are spelled as 16-byte vectors, which it
// pairs (stp q). In WebAssembly the compiler itself splits a wide vector into v128 stores.
#if defined(ZANTREL_PROCESSOR_AARCH64)
constexpr int vector_store_bytes = 16;
#else
constexpr int vector_store_bytes = 64;
#endif

// The width, 16, 32 or 64 bytes, that rows are best written with here: on x86 the widest store the
// processor runs; elsewhere the form that measured or compiled best. Decided once, on first use.
int32_t widest_store_bytes();

// Whether an integer division by zero (or the one that overflows, INT_MIN / -1) traps: on x86 and in
// WebAssembly the instruction itself faults; aarch64's gives a quotient (0) and goes on, so there the
// divisor must be looked at before dividing.
#if defined(ZANTREL_PROCESSOR_X86) || defined(__wasm__)
constexpr bool integer_division_traps = true;
#else
constexpr bool integer_division_traps = false;
#endif

// Nearest integer, ties to even, with x86's answer everywhere for what does not fit: INT32_MIN (the
// integer indefinite) for a NaN, an infinity or a value outside the 32-bit range.
[[gnu::always_inline]] inline int32_t nearest_int32(float v) {
    // A constant argument (the main module's fixed coordinates) is rounded at compile time.
    if (__builtin_constant_p(v) && v > -2147483648.0f && v < 2147483648.0f)
        return static_cast<int32_t>(__builtin_rintf(v));
#if defined(ZANTREL_PROCESSOR_X86)
    return _mm_cvtss_si32(_mm_set_ss(v));
#elif defined(ZANTREL_PROCESSOR_AARCH64)
    // fcvtns rounds ties to even but saturates (and gives 0 for a NaN): the range test supplies the
    // indefinite value instead. Every float below 2^31 in magnitude rounds to a value that fits.
    const int32_t r = vcvtns_s32_f32(v);
    return v >= -2147483648.0f && v < 2147483648.0f ? r : INT32_MIN;
#else
    // No conversion of the processor's own that rounds ties to even: the compiler's, in the default
    // rounding mode, under the same range test.
    const float r = __builtin_nearbyintf(v);
    return r >= -2147483648.0f && r < 2147483648.0f ? static_cast<int32_t>(r) : INT32_MIN;
#endif
}

} // namespace zantrel::platform

// The floors above ask the functions, never the processor's name.
#undef ZANTREL_PROCESSOR_X86
#undef ZANTREL_PROCESSOR_AARCH64
