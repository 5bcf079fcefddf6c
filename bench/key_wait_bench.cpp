// How soon a key answers a program that polls for one, and what the polling costs while none comes: the
// wait of statements 17 to 19 (read a key, compare it with "", clean up, again) on a thread of its own,
// and a key put into the queue as the window thread puts it. key_answer/idle_ms:N lets the loop poll for
// N ms first, so that the reads have backed off to their longest sleep.
#include "core/flags.h"
#include "core/low_memory.h"
#include "input/key_queue.h"
#include "input/key_reading.h"
#include "strings/strings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

using namespace zantrel;

namespace {

using clock_type = std::chrono::steady_clock;

void fresh_runtime() {
    flags_reset();
    std::memset(low_memory, 0, low_memory_size);
    key_queue_reset();
    strings_reset();
    strings_init();
}

// Statements 17 to 19 until a key comes; the moment it was read.
clock_type::time_point poll_until_key() {
    const int32_t watermark = string_watermark();
    for (;;) {
        const bool empty = string_equal(read_key_text(), permanent_empty_string()) == -1;
        string_cleanup(watermark, 0);
        if (!empty) return clock_type::now();
    }
}

void key_answer(benchmark::State& state) {
    fresh_runtime();
    double longest_ms = 0;
    for (auto _ : state) {
        clock_type::time_point read_at;
        std::thread program([&] { read_at = poll_until_key(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const clock_type::time_point typed_at = clock_type::now();
        key_queue_put('a', 30);
        program.join();
        const double seconds = std::chrono::duration<double>(read_at - typed_at).count();
        longest_ms = std::max(longest_ms, seconds * 1000);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_ms"] = longest_ms;
}
BENCHMARK(key_answer)
    ->ArgName("idle_ms")
    ->Arg(0)
    ->Arg(20)
    ->Arg(200)
    ->Iterations(25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One second of polling with no key: the polling thread's processor time as a share of a core.
void idle_poll_share(benchmark::State& state) {
    fresh_runtime();
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        double cpu_seconds = 0;
        const clock_type::time_point started = clock_type::now();
        std::thread program([&] {
            const int32_t watermark = string_watermark();
            while (!stop.load()) {
                string_equal(read_key_text(), permanent_empty_string());
                string_cleanup(watermark, 0);
            }
            timespec used;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
            cpu_seconds = double(used.tv_sec) + double(used.tv_nsec) / 1e9;
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop.store(true);
        program.join();
        const double wall = std::chrono::duration<double>(clock_type::now() - started).count();
        state.counters["core_percent"] = 100.0 * cpu_seconds / wall;
    }
}
BENCHMARK(idle_poll_share)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
