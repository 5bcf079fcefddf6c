// Cost of frame production on the housekeeping thread: an unchanged and a changed 640 × 200 two-colour
// screen and the 80 × 25 text screen; and the CPU share of the whole test program showing a static screen.
#include "core/flags.h"
#include "display/frame_production.h"
#include "display/frame_slots.h"
#include "surfaces/fonts.h"
#include "surfaces/handle_list.h"
#include "surfaces/palettes.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace zantrel;

namespace {

// The runtime's screen state as start-up leaves it, then the given mode on the display.
surface& bench_screen(int32_t mode) {
    static bool started = false;
    if (!started) {
        flags_reset();
        handle_lists_init();
        font_metrics_init();
        surface_registry_init();
        palettes_init();
        fonts_init();
        mono_blink_table_init();
        default_screen_init();
        started = true;
    }
    set_screen_mode(mode, 0, 0, 0, 0, 1);
    frame_production_init();
    return *registry.display.load();
}

// One production call with the presenter keeping up, as the two threads do.
void produce_and_present() {
    produce_frame();
    take_newest_frame();
}

void unchanged_graphics_screen(benchmark::State& state) {
    surface& s = bench_screen(2);
    static_cast<uint8_t*>(s.pixels)[1000] = 1;
    produce_and_present();
    for (auto _ : state)
        produce_and_present();
}
BENCHMARK(unchanged_graphics_screen)->Unit(benchmark::kMicrosecond);

void changed_graphics_screen(benchmark::State& state) {
    surface& s = bench_screen(2);
    auto* pixels = static_cast<uint8_t*>(s.pixels);
    size_t at = 0;
    for (auto _ : state) {
        pixels[at] ^= 1;
        at = (at + 4099) % (640 * 200);
        produce_and_present();
    }
}
BENCHMARK(changed_graphics_screen)->Unit(benchmark::kMicrosecond);

void unchanged_text_screen(benchmark::State& state) {
    bench_screen(0);
    produce_and_present();
    for (auto _ : state)
        produce_and_present();
}
BENCHMARK(unchanged_text_screen)->Unit(benchmark::kMicrosecond);

void text_screen_with_one_changed_cell(benchmark::State& state) {
    surface& s = bench_screen(0);
    auto* cells = static_cast<uint8_t*>(s.pixels);
    produce_and_present();
    uint8_t code = 'A';
    for (auto _ : state) {
        cells[2 * 81] = code++;
        produce_and_present();
    }
}
BENCHMARK(text_screen_with_one_changed_cell)->Unit(benchmark::kMicrosecond);

void text_screen_redrawn_in_full(benchmark::State& state) {
    bench_screen(0);
    for (auto _ : state) {
        previous_frame_valid.store(0);
        produce_and_present();
    }
}
BENCHMARK(text_screen_redrawn_in_full)->Unit(benchmark::kMicrosecond);

// Processor time (user + system) of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    double ticks = 0;
    for (int k = 1; k <= 15 && in >> field; ++k)
        if (k == 14 || k == 15) ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The whole test program on a static mode 2 screen in a real window: its share of one core over 10 s,
// measured after it has settled. Needs an X display; skipped without one.
void static_screen_process_cpu(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    std::string program = dir + "/../tests/e2e/display_program";
    if (!display || access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("needs DISPLAY and the display test program");
        for (auto _ : state) {
        }
        return;
    }
    // Held open for the run: an X server resets when its last client leaves, and a program connecting
    // during the reset is turned away.
    Display* keep_server = XOpenDisplay(nullptr);
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "mode2", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double start = cpu_seconds(pid);
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double used = cpu_seconds(pid) - start;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        state.counters["core_percent"] = 100.0 * used / wall;
    }
    if (keep_server) XCloseDisplay(keep_server);
}
BENCHMARK(static_screen_process_cpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
