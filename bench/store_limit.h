// The store limit the benchmark's loop is judged against: the same 120 rows set to 1 and 120 set back to 0
// on a 640 x 200 screen, each followed by the same one-byte read, with nothing else. The rows are written
// with the widest vector stores the processor has (64, 32 or 16 bytes, chosen once at run time), inline,
// with no call per row, into a screen of the limit's own that starts on a cache line: the best placement,
// whatever placement the program's screen got, so that no store is split across two lines. On aarch64
// they are NEON q stores, paired (stp q): two pairs to each 64-byte turn. A second,
// softer reference calls the C library's memset per row and read_point, as an ordinary program would.
#pragma once
#include "draw/pixel_access.h"
#include "draw/row_fill.h"
#include "platform/aligned_memory.h"
#include "surfaces/surface.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zantrel::bench {

constexpr int32_t lines_per_sweep = 120;
constexpr int32_t first_row = 50;
constexpr int32_t read_column = 1;
constexpr std::size_t screen_bytes = 640 * 200;

// Bytes from the last cache-line boundary at or below p to p: 0 when p starts a line.
inline std::size_t cache_line_offset(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % platform::cache_line_bytes;
}

// The rows the store limit writes: a zeroed block the size of the screen, starting offset bytes past a
// cache line (0: on one).
class limit_screen {
  public:
    explicit limit_screen(std::size_t offset = 0)
        : block_(static_cast<uint8_t*>(platform::aligned_zeroed_alloc(screen_bytes + offset, 1))),
          pixels_(block_ ? block_ + offset : nullptr) {}
    ~limit_screen() { platform::aligned_free(block_); }
    limit_screen(const limit_screen&) = delete;
    limit_screen& operator=(const limit_screen&) = delete;
    uint8_t* pixels() const { return pixels_; }

  private:
    uint8_t* block_;
    uint8_t* pixels_;
};

inline float row_of(int32_t j) {
    return static_cast<float>(j) + static_cast<float>(first_row);
}

// The row length, unknown to the optimiser as the measured loop's is (it comes from a plan made at run
// time): a known length would let the compiler unroll the row, which the loop cannot.
inline std::size_t opaque_row_bytes() {
    std::size_t row_bytes = 640;
    benchmark::DoNotOptimize(row_bytes);
    return row_bytes;
}

// Keeps a value computed without making the compiler forget what it knows about memory.
inline void keep(uint32_t value) {
    asm volatile("" : : "r"(value));
}

// passes passes over the rows of the 640 x 200 one-byte screen at pixels with W-byte stores; each read
// takes the byte just stored and masks it, as a read of the screen does. Rows of at least W bytes, as the
// screen's are, are stored without the test for shorter ones.
template <int W, bool long_rows>
[[gnu::always_inline]] inline void store_limit_rows(uint8_t* pixels, std::size_t row_bytes, uint32_t mask,
                                                    int32_t passes) {
    for (int32_t pass = 0; pass < passes; ++pass)
        for (int32_t colour = 1; colour >= 0; --colour)
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                uint8_t* row = pixels + std::size_t(j + first_row) * row_bytes;
                if constexpr (long_rows)
                    fill_long_run<W>(row, static_cast<uint8_t>(colour), row_bytes);
                else
                    fill_run<W>(row, static_cast<uint8_t>(colour), row_bytes);
                keep(row[read_column] & mask);
            }
}

template <int W>
[[gnu::always_inline]] inline void store_limit_passes_with(uint8_t* pixels, std::size_t row_bytes,
                                                           uint32_t mask, int32_t passes) {
    if (row_bytes >= std::size_t(W))
        store_limit_rows<W, true>(pixels, row_bytes, mask, passes);
    else
        store_limit_rows<W, false>(pixels, row_bytes, mask, passes);
}

using store_limit_function = void (*)(uint8_t* pixels, std::size_t row_bytes, uint32_t mask, int32_t passes);

[[with_stores_64]] inline void store_limit_passes_64(uint8_t* pixels, std::size_t row_bytes,
                                                              uint32_t mask, int32_t passes) {
    store_limit_passes_with<store_bytes_avx512>(pixels, row_bytes, mask, passes);
}
[[with_stores_32]] inline void store_limit_passes_32(uint8_t* pixels, std::size_t row_bytes,
                                                          uint32_t mask, int32_t passes) {
    store_limit_passes_with<store_bytes_avx2>(pixels, row_bytes, mask, passes);
}
inline void store_limit_passes_16(uint8_t* pixels, std::size_t row_bytes, uint32_t mask, int32_t passes) {
    store_limit_passes_with<store_bytes_sse2>(pixels, row_bytes, mask, passes);
}

// The form for a store width this processor runs.
inline store_limit_function store_limit_for(int32_t store_bytes) {
    if (store_bytes == store_bytes_avx512) return store_limit_passes_64;
    if (store_bytes == store_bytes_avx2) return store_limit_passes_32;
    return store_limit_passes_16;
}

// The softer reference, one pass: a memset per row, its length hidden so that it is the C library's
// vectorised fill, then read_point on the source.
inline void memset_reference_pass(surface& s, std::size_t row_bytes) {
    uint8_t* pixels = static_cast<uint8_t*>(s.pixels);
    for (int32_t colour = 1; colour >= 0; --colour) {
        for (int32_t j = 1; j <= lines_per_sweep; ++j) {
            std::memset(pixels + (j + first_row) * 640, colour, row_bytes);
            benchmark::ClobberMemory();
            double value = read_point(1.0f, row_of(j), 1);
            benchmark::DoNotOptimize(value);
        }
    }
}

} // namespace zantrel::bench
