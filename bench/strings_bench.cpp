// Speed of the string operations a statement uses most: assignment by buffer takeover, a concatenation
// swept by the statement-end cleanup, and the text of a double.
#include "strings/number_text.h"
#include "strings/strings.h"

#include <benchmark/benchmark.h>

using namespace zantrel;

namespace {

// Repeats one assignment to a single long-lived variable, with a new 12-byte temporary as the
// source each time; creating that temporary is part of the measured time.
void string_assign_takeover(benchmark::State& state) {
    rt_string* var = string_new(0, false);
    for (auto _ : state) {
        rt_string* t = string_new(12, true);
        benchmark::DoNotOptimize(string_assign(var, t));
    }
    string_free(var);
}
BENCHMARK(string_assign_takeover);

void string_assign_literal(benchmark::State& state) {
    static const char literal[] = "Draw 24,000,000 lines";
    const int32_t watermark = string_watermark();
    rt_string* var = string_new(0, false);
    for (auto _ : state) {
        // sizeof counts the terminating zero, so 1 is taken off: the 22-byte array gives a length
        // of 21.
        string_assign(var, string_from_bytes(literal, int32_t(sizeof literal - 1)));
        // The watermark was read before the loop, so each pass sweeps back to the same level and
        // temporaries do not pile up over the iterations.
        string_cleanup(watermark, 0);
    }
    string_free(var);
}
BENCHMARK(string_assign_literal);

void string_concat_and_cleanup(benchmark::State& state) {
    const int32_t watermark = string_watermark();
    for (auto _ : state) {
        rt_string* r = string_concat(string_from_cstring("Result: "), string_from_cstring("12.3359375"));
        // Has to come before the cleanup, which ends the life of the temporary r points to.
        benchmark::DoNotOptimize(r);
        string_cleanup(watermark, 0);
    }
}
BENCHMARK(string_concat_and_cleanup);

void number_text_double_cleanup(benchmark::State& state, double x) {
    const int32_t watermark = string_watermark();
    for (auto _ : state) {
        benchmark::DoNotOptimize(number_text_double(x));
        string_cleanup(watermark, 0);
    }
}
// 12.3359375 is 12 + 43/128, exact in binary even in single precision, so
// number_text_single_cleanup converts the same value.
BENCHMARK_CAPTURE(number_text_double_cleanup, result_time, 12.3359375);
BENCHMARK_CAPTURE(number_text_double_cleanup, one_third, 1.0 / 3.0);
// The nearest double lies one step below the one for 0.8, so the text needs all sixteen digits to
// tell them apart.
BENCHMARK_CAPTURE(number_text_double_cleanup, nines_tail, 0.7999999999999999);
BENCHMARK_CAPTURE(number_text_double_cleanup, exponent_form, 1.5e-20);

void number_text_single_cleanup(benchmark::State& state) {
    const int32_t watermark = string_watermark();
    for (auto _ : state) {
        benchmark::DoNotOptimize(number_text_single(12.3359375f));
        string_cleanup(watermark, 0);
    }
}
BENCHMARK(number_text_single_cleanup);

// The result line of the benchmark program: accumulator, literal, number text, cleanup, free.
void result_line_statement(benchmark::State& state) {
    const int32_t watermark = string_watermark();
    for (auto _ : state) {
        // Made anew in each pass, so its allocation and release are timed too, unlike the variable
        // in string_assign_literal.
        rt_string* line = string_new(0, false);
        string_assign(line, string_from_cstring("Result: "));
        // Replaces the literal in the same accumulator, as print_result does between its two
        // pieces.
        string_assign(line, string_concat(number_text_double(12.3359375), string_from_cstring(" ")));
        benchmark::DoNotOptimize(line->data);
        string_free(line);
        string_cleanup(watermark, 0);
    }
}
BENCHMARK(result_line_statement);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
