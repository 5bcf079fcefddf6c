// The web build's speed bench, run in the page as the program is (index.html?program=web_loop_bench, on
// a worker, as the program's own thread is): the main module's measured loop, statements 9 to 15, the
// very code the program runs (from the main module's library), beside the store limit written in
// WebAssembly: the same 120 rows set and 120 cleared per pass, each followed by the same one-byte read,
// on a block that starts on a cache line, and nothing else, in the three ways WebAssembly has to write a
// row: 16-byte v128 stores (its widest) one to a turn of the loop, four to a turn, and memory.fill (bulk
// memory), whose speed beside the stores differs by engine. The limit is the fastest of the three. Each
// timing is the program's 100,000 passes; all are interleaved, their order reversed each repetition, so
// that a moment of load elsewhere weighs on each alike.
// Google Benchmark does not build for WebAssembly; steady_clock is the browser's performance.now().
//
// Output, on standard output (the page passes it to the console), one line each:
//   web_loop_bench: repetition R loop S limit S unrolled S fill S
//   web_loop_bench: result {"repetitions": R, "loop": [...], "limit": [...], ...}
// Argument (arg=N in the page's address): the number of repetitions, default 15.
#include "../program_screen.h"
#include "measured_loop.h"

#include "core/errors.h"
#include "core/flags.h"
#include "draw/row_fill.h"

#include <wasm_simd128.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace zantrel;

namespace {

constexpr int32_t program_passes = 100000;
constexpr int32_t lines_per_sweep = 120;
constexpr int32_t first_row = 50;
constexpr int32_t read_column = 1;
constexpr std::size_t screen_bytes = 640 * 200;
constexpr std::size_t line_bytes = 64;

using bench::program_screen;
using bench::zeroed_variable;

// The row length, unknown to the optimiser as the measured loop's is (it comes from a plan made at run
// time), so that the row is not unrolled. (The file is built with -fno-builtin-memset, so that the
// optimiser does not turn the limit's stores into one memory.fill per row either.)
volatile std::size_t hidden_row_bytes = 640;

// Keeps a value computed without making the compiler forget what it knows about memory.
inline void keep(uint32_t value) {
    asm volatile("" : : "r"(value));
}

// passes passes over the 640 x 200 one-byte screen at pixels: each row with 16-byte v128 stores, then
// the byte just stored read back and masked, as a read of the screen does.
[[gnu::noinline]] void store_limit_passes(uint8_t* pixels, std::size_t row_bytes, uint32_t mask,
                                          int32_t passes) {
    for (int32_t pass = 0; pass < passes; ++pass)
        for (int32_t colour = 1; colour >= 0; --colour) {
            const v128_t v = wasm_i8x16_splat(static_cast<int8_t>(colour));
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                uint8_t* row = pixels + std::size_t(j + first_row) * row_bytes;
                for (std::size_t at = 0; at + 16 <= row_bytes; at += 16)
                    wasm_v128_store(row + at, v);
                keep(row[read_column] & mask);
            }
        }
}

// The same with four stores per turn of the row's loop (rows a multiple of 64 bytes, as the screen's),
// which the engines run faster: the limit is the faster of the two.
[[gnu::noinline]] void unrolled_limit_passes(uint8_t* pixels, std::size_t row_bytes, uint32_t mask,
                                             int32_t passes) {
    for (int32_t pass = 0; pass < passes; ++pass)
        for (int32_t colour = 1; colour >= 0; --colour) {
            const v128_t v = wasm_i8x16_splat(static_cast<int8_t>(colour));
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                uint8_t* row = pixels + std::size_t(j + first_row) * row_bytes;
                for (std::size_t at = 0; at + 64 <= row_bytes; at += 64) {
                    wasm_v128_store(row + at, v);
                    wasm_v128_store(row + at + 16, v);
                    wasm_v128_store(row + at + 32, v);
                    wasm_v128_store(row + at + 48, v);
                }
                keep(row[read_column] & mask);
            }
        }
}

// The same with one memory.fill per row (the file is built without the optimiser's own memset, but an
// explicit one is still the instruction).
[[gnu::noinline]] void fill_limit_passes(uint8_t* pixels, std::size_t row_bytes, uint32_t mask,
                                         int32_t passes) {
    for (int32_t pass = 0; pass < passes; ++pass)
        for (int32_t colour = 1; colour >= 0; --colour)
            for (int32_t j = 1; j <= lines_per_sweep; ++j) {
                uint8_t* row = pixels + std::size_t(j + first_row) * row_bytes;
                __builtin_memset(row, colour, row_bytes);
                keep(row[read_column] & mask);
            }
}

double seconds_of(auto&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string json_list(const std::vector<double>& values) {
    std::string text = "[";
    char number[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(number, sizeof number, "%s%.6f", i ? ", " : "", values[i]);
        text += number;
    }
    return text + "]";
}

void run_bench(int repetitions) {
    const surface& screen = program_screen();
    variable_pool_init();
    const measured_variables v{zeroed_variable<float>(), zeroed_variable<float>(), zeroed_variable<float>(),
                               zeroed_variable<float>()};
    // The limit's own screen, on a cache line: 64 bytes more than the screen, the start rounded up.
    std::vector<uint8_t> block(screen_bytes + line_bytes, 0);
    uint8_t* const limit_pixels = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(block.data()) + line_bytes - 1) / line_bytes * line_bytes);
    const std::size_t row_bytes = hidden_row_bytes;
    const uint32_t mask = screen.colour_mask;

    auto loop = [&] {
        *v.pass_count = static_cast<float>(program_passes);
        measured_passes(v);
    };
    auto limit = [&] { store_limit_passes(limit_pixels, row_bytes, mask, program_passes); };
    auto unrolled = [&] { unrolled_limit_passes(limit_pixels, row_bytes, mask, program_passes); };
    auto fill = [&] { fill_limit_passes(limit_pixels, row_bytes, mask, program_passes); };
    // One of each first, untimed: the browser compiles the hot code again, optimised, after a while.
    loop();
    limit();
    unrolled();
    fill();
    bool loop_ended_as_the_programs = true;
    std::vector<double> loop_seconds, limit_seconds, unrolled_seconds, fill_seconds;
    for (int r = 1; r <= repetitions; ++r) {
        double l, s, u, f;
        if (r % 2) {
            l = seconds_of(loop);
            s = seconds_of(limit);
            u = seconds_of(unrolled);
            f = seconds_of(fill);
        } else {
            f = seconds_of(fill);
            u = seconds_of(unrolled);
            s = seconds_of(limit);
            l = seconds_of(loop);
        }
        if (*v.pass_no != program_passes + 1 || *v.line_no != 121 || pending_error.load() != 0)
            loop_ended_as_the_programs = false;
        loop_seconds.push_back(l);
        limit_seconds.push_back(s);
        unrolled_seconds.push_back(u);
        fill_seconds.push_back(f);
        std::printf("web_loop_bench: repetition %d loop %.6f limit %.6f unrolled %.6f fill %.6f\n", r, l, s,
                    u, f);
        std::fflush(stdout);
    }
    const uintptr_t screen_at = reinterpret_cast<uintptr_t>(screen.pixels);
    std::printf("web_loop_bench: result {\"repetitions\": %d, \"passes\": %d, \"store_bytes\": 16, "
                "\"widest_store_bytes\": %d, \"loop_median\": %.6f, \"limit_median\": %.6f, "
                "\"unrolled_limit_median\": %.6f, \"fill_limit_median\": %.6f, \"loop\": %s, \"limit\": %s, "
                "\"unrolled_limit\": %s, \"fill_limit\": %s, "
                "\"screen_bytes_past_a_cache_line\": %u, "
                "\"loop_ended_as_the_programs\": %s}\n",
                repetitions, program_passes, int(widest_store_bytes()), median(loop_seconds),
                median(limit_seconds), median(unrolled_seconds), median(fill_seconds),
                json_list(loop_seconds).c_str(), json_list(limit_seconds).c_str(),
                json_list(unrolled_seconds).c_str(), json_list(fill_seconds).c_str(),
                unsigned(screen_at % line_bytes), loop_ended_as_the_programs ? "true" : "false");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // On a worker, as the program's own thread runs the loop; the page's main thread must not wait.
    std::thread(run_bench, repetitions).detach();
    return 0;
}
