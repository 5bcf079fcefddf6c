// The benchmark's measured loop, statements 9 to 15 exactly as the program runs them (the same compiled
// code, from the main module's library), beside the store limit: the same rows and reads with the widest
// vector stores of the processor on a cache line and nothing else; and, as a softer second reference, a
// memset and read_point per row. Each does the program's 100,000 passes per iteration, so the times read as
// seconds of the printed result without the timer's step, the window or the rest of the program. Run with
// repetitions and --benchmark_enable_random_interleaving=true and compare the ratio of medians.
#include "measured_loop.h"
#include "program_screen.h"
#include "store_limit.h"

#include "core/flags.h"
#include "draw/row_fill.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace zantrel;

namespace {

constexpr int32_t program_passes = 100000;

using bench::program_screen;
using bench::zeroed_variable;

void main_module_loop(benchmark::State& state) {
    const surface& screen = program_screen();
    variable_pool_init();
    const measured_variables v{zeroed_variable<float>(), zeroed_variable<float>(), zeroed_variable<float>(),
                               zeroed_variable<float>()};
    *v.pass_count = static_cast<float>(program_passes);
    for (auto _ : state)
        measured_passes(v);
    if (*v.pass_no != program_passes + 1 || *v.line_no != 121 || pending_error.load() != 0)
        state.SkipWithError("the loop did not end as the program's does");
    // Where the program's screen starts, for a store split across two cache lines costs more than one.
    state.SetLabel("screen " + std::to_string(bench::cache_line_offset(screen.pixels)) +
                   " bytes past a cache line");
}
BENCHMARK(main_module_loop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows and reads alone, with the widest stores this processor has, into a screen that starts offset
// bytes past a cache line.
void store_limit_at(benchmark::State& state, std::size_t offset) {
    const surface& s = program_screen();
    const bench::limit_screen rows(offset);
    if (!rows.pixels()) {
        state.SkipWithError("no memory for the limit's screen");
        return;
    }
    const bench::store_limit_function passes = bench::store_limit_for(widest_store_bytes());
    const std::size_t row_bytes = bench::opaque_row_bytes();
    for (auto _ : state) {
        passes(rows.pixels(), row_bytes, s.colour_mask, program_passes);
        benchmark::ClobberMemory();
    }
    state.SetLabel(
        std::to_string(widest_store_bytes()) + "-byte stores, " +
        (offset == 0 ? std::string("on a cache line") : std::to_string(offset) + " bytes past one"));
}

// The true limit: on a cache line, every store within one line.
void store_limit(benchmark::State& state) {
    store_limit_at(state, 0);
}
BENCHMARK(store_limit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 16 bytes past a line, where glibc's calloc puts a 128,000-byte block: what a screen placed
// there would lose. The scripts leave it out of their rounds (and ratios); `--benchmark_filter=store_limit`
// runs the two side by side.
void store_limit_off_line(benchmark::State& state) {
    store_limit_at(state, 16);
}
BENCHMARK(store_limit_off_line)->Unit(benchmark::kMillisecond)->UseRealTime();

// The softer reference: a C library memset and read_point per row.
void store_limit_memset(benchmark::State& state) {
    surface& s = program_screen();
    const std::size_t row_bytes = bench::opaque_row_bytes();
    for (auto _ : state)
        for (int32_t pass = 0; pass < program_passes; ++pass)
            bench::memset_reference_pass(s, row_bytes);
}
BENCHMARK(store_limit_memset)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
