// The store limit the benchmark's loop is judged against: per line one memset of the 640-byte row, its
// length hidden from the compiler so that it is the C library's vectorised fill, then the same pixel read.
#pragma once
#include "draw/pixel_access.h"
#include "surfaces/surface.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zantrel::bench {

constexpr int32_t lines_per_sweep = 120;
constexpr int32_t first_row = 50;

inline float row_of(int32_t j) {
    return static_cast<float>(j) + static_cast<float>(first_row);
}

// The row length, unknown to the optimiser: a known length would be expanded into string stores, which
// are slower for rows this short and would flatter the comparison.
inline std::size_t opaque_row_bytes() {
    std::size_t row_bytes = 640;
    benchmark::DoNotOptimize(row_bytes);
    return row_bytes;
}

// One pass: 120 rows set to 1 and 120 set back to 0 on the 640 x 200 screen s, each followed by
// read_point on the source.
inline void store_limit_pass(surface& s, std::size_t row_bytes) {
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
