// Runs of one byte value written with the widest vector stores the processor has: 16 bytes (SSE2, every
// x86-64), 32 (AVX2) or 64 (AVX-512BW). The stores are inline, so that a loop over rows pays no call per
// row; the width is a template argument, and a caller that uses 32 or 64 is itself compiled for that
// width (with_stores_32, with_stores_64, which floor 0 defines) and chosen at run time by
// widest_store_bytes(). Where vectors are 16 bytes at most, a 64-byte turn is four 16-byte stores: on
// aarch64 two pairs of q stores (stp q), spelled as 16-byte vectors; in WebAssembly four v128 stores,
// into which the compiler splits the 64-byte vector itself.
#pragma once
#include "platform/processor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zantrel {

// The store widths a caller can be built for.
constexpr int32_t store_bytes_sse2 = 16;
constexpr int32_t store_bytes_avx2 = 32;
constexpr int32_t store_bytes_avx512 = 64;

// The widest of the three that rows are written with here; decided once, on first use.
inline int32_t widest_store_bytes() {
    return platform::widest_store_bytes();
}
// Whether this processor runs stores of the given width (16, 32 or 64).
bool store_width_supported(int32_t bytes);

// W bytes as one vector, for stores at any address; may alias anything, as a byte store does.
template <int W> struct byte_vector {
    typedef uint8_t unaligned __attribute__((vector_size(W), aligned(1), may_alias));
};

// Fewer than 16 bytes: two overlapping scalar stores of the widest size that fits.
[[gnu::always_inline]] inline void fill_short_run(uint8_t* p, uint8_t value, std::size_t count) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    if (count >= 8) {
        std::memcpy(p, &pattern, 8);
        std::memcpy(p + count - 8, &pattern, 8);
    } else if (count >= 4) {
        std::memcpy(p, &pattern, 4);
        std::memcpy(p + count - 4, &pattern, 4);
    } else if (count >= 2) {
        std::memcpy(p, &pattern, 2);
        std::memcpy(p + count - 2, &pattern, 2);
    } else if (count == 1) {
        *p = value;
    }
}

// Sets count >= W bytes from p to value, W bytes to a turn, the last turn ending at the last byte
// (overlapping the one before it when count is not a multiple of W). The caller must be compiled for W.
// (Aligning the stores to W-byte boundaries measured no faster.)
template <int W>
[[gnu::always_inline]] inline void fill_long_run(uint8_t* p, uint8_t value, std::size_t count) {
    // Each turn is W / V vectors of V bytes side by side (one where V is W); a constant count, unrolled.
    constexpr int V = W < platform::vector_store_bytes ? W : platform::vector_store_bytes;
    using vector = typename byte_vector<V>::unaligned;
    const vector v = vector{} + value;
    uint8_t* const last = p + count - W;
    for (; p < last; p += W)
        for (int k = 0; k < W / V; ++k)
            *reinterpret_cast<vector*>(p + k * V) = v;
    for (int k = 0; k < W / V; ++k)
        *reinterpret_cast<vector*>(last + k * V) = v;
}

// The same for any count: runs shorter than W use the next smaller width.
template <int W> [[gnu::always_inline]] inline void fill_run(uint8_t* p, uint8_t value, std::size_t count) {
    if constexpr (W > 16) {
        if (count < std::size_t(W)) return fill_run<W / 2>(p, value, count);
    } else {
        if (count < std::size_t(W)) return fill_short_run(p, value, count);
    }
    fill_long_run<W>(p, value, count);
}

} // namespace zantrel
