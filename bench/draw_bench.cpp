// Speed of the drawing parts of the benchmark's inner work: 120 full-width lines on the 640 x 200
// two-colour screen, each followed by a pixel read, then erased the same way; against loops that only
// memset each row and read. These are draw_line and read_point alone, without the main module's loop
// control and statement ends: main_loop_bench times the loop the program runs. Run with
// --benchmark_enable_random_interleaving=true and repetitions on a busy machine.
#include "core/flags.h"
#include "draw/line.h"
#include "draw/pixel_access.h"
#include "draw/plain_path.h"
#include "store_limit.h"
#include "surfaces/surface.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

using namespace zantrel;
using namespace zantrel::bench;

namespace {

constexpr int32_t bench_passed = line_first_given | line_colour_given;

// A fresh 640 x 200 mode 2 screen as destination and source.
surface& bench_screen() {
    flags_reset();
    surface_registry_init();
    const int32_t index = surface_create(640, 200, 2);
    select_destination(-index);
    select_source(-index);
    return *surface_at(index);
}

// Counts lines, so the figure reads as time per line drawn (and read back).
void count_lines(benchmark::State& state) {
    state.counters["per_line"] = benchmark::Counter(
        2.0 * lines_per_sweep, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The calls of statements 11, 12, 14 and 15 through draw_line and read_point, with a plain loop around
// them; plain:1 forces the pixel-by-pixel path.
void draw_line_and_read_point(benchmark::State& state) {
    bench_screen();
    force_plain_drawing(state.range(0) != 0);
    for (auto _ : state) {
        for (int32_t colour = 1; colour >= 0; --colour) {
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                draw_line(0.0f, row_of(j), 640.0f, row_of(j), colour, 0, 0, bench_passed);
                double value = read_point(1.0f, row_of(j), 1);
                benchmark::DoNotOptimize(value);
            }
        }
    }
    force_plain_drawing(false);
    count_lines(state);
}
BENCHMARK(draw_line_and_read_point)->ArgName("plain")->Arg(0)->Arg(1);

// One memset per row and the same read_point calls: the memset reference of main_loop_bench.
void memset_and_read_point(benchmark::State& state) {
    surface& s = bench_screen();
    const std::size_t row_bytes = opaque_row_bytes();
    for (auto _ : state)
        memset_reference_pass(s, row_bytes);
    count_lines(state);
}
BENCHMARK(memset_and_read_point);

// The same written plainly, with the row length known to the compiler (which then chooses the fill).
void plain_memset_and_read_point(benchmark::State& state) {
    surface& s = bench_screen();
    uint8_t* pixels = static_cast<uint8_t*>(s.pixels);
    for (auto _ : state) {
        for (int32_t colour = 1; colour >= 0; --colour) {
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                std::memset(pixels + (j + first_row) * 640, colour, 640);
                benchmark::ClobberMemory();
                double value = read_point(1.0f, row_of(j), 1);
                benchmark::DoNotOptimize(value);
            }
        }
    }
    count_lines(state);
}
BENCHMARK(plain_memset_and_read_point);

// One memset per row and a direct load of the pixel: the floor of what the work can cost.
void memset_and_load(benchmark::State& state) {
    surface& s = bench_screen();
    uint8_t* pixels = static_cast<uint8_t*>(s.pixels);
    const std::size_t row_bytes = opaque_row_bytes();
    for (auto _ : state) {
        for (int32_t colour = 1; colour >= 0; --colour) {
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                std::memset(pixels + (j + first_row) * 640, colour, row_bytes);
                benchmark::ClobberMemory();
                double value = pixels[1 + (j + first_row) * 640] & s.colour_mask;
                benchmark::DoNotOptimize(value);
            }
        }
    }
    count_lines(state);
}
BENCHMARK(memset_and_load);

// The two halves apart, to see where the time goes.
void lines_only(benchmark::State& state) {
    bench_screen();
    for (auto _ : state) {
        for (int32_t colour = 1; colour >= 0; --colour)
            for (int32_t j = 1; j <= lines_per_sweep; ++j)
                draw_line(0.0f, row_of(j), 640.0f, row_of(j), colour, 0, 0, bench_passed);
    }
    count_lines(state);
}
BENCHMARK(lines_only);

void memset_only(benchmark::State& state) {
    surface& s = bench_screen();
    uint8_t* pixels = static_cast<uint8_t*>(s.pixels);
    const std::size_t row_bytes = opaque_row_bytes();
    for (auto _ : state) {
        for (int32_t colour = 1; colour >= 0; --colour) {
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                std::memset(pixels + (j + first_row) * 640, colour, row_bytes);
                benchmark::ClobberMemory();
            }
        }
    }
    count_lines(state);
}
BENCHMARK(memset_only);

void reads_only(benchmark::State& state) {
    bench_screen();
    for (auto _ : state) {
        for (int32_t colour = 1; colour >= 0; --colour) {
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                double value = read_point(1.0f, row_of(j), 1);
                benchmark::DoNotOptimize(value);
            }
        }
    }
    count_lines(state);
}
BENCHMARK(reads_only);

} // namespace

BENCHMARK_MAIN();
