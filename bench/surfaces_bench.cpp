// Speed of the screen-surface operations the benchmark and the print engine lean on: whole-screen and
// text-window clears, mode rebuilds, image creation and handle-list traffic.
#include <benchmark/benchmark.h>

#include "core/flags.h"
#include "surfaces/clear_screen.h"
#include "surfaces/fonts.h"
#include "surfaces/handle_list.h"
#include "surfaces/palettes.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"

namespace zantrel {
namespace {

void start_up(int32_t mode) {
    flags_reset();
    font_metrics_init();
    surface_registry_init();
    palettes_init();
    fonts_init();
    default_screen_init();
    if (mode != 0) set_screen_mode(mode, 0, 0, 0, 0, 1);
}

// The main module's clear of the 640 x 200 two-colour screen.
void clear_mode_2_screen(benchmark::State& state) {
    start_up(2);
    for (auto _ : state) {
        clear_screen(0, 0, 0);
        benchmark::DoNotOptimize(registry.destination->pixels);
    }
    state.SetBytesProcessed(state.iterations() * 640 * 200);
}
BENCHMARK(clear_mode_2_screen);

void clear_text_screen(benchmark::State& state) {
    start_up(0);
    for (auto _ : state)
        clear_screen(0, 0, 0);
    state.SetItemsProcessed(state.iterations() * 80 * 25);
}
BENCHMARK(clear_text_screen);

void clear_text_window_of_mode_12(benchmark::State& state) {
    start_up(12);
    for (auto _ : state)
        clear_screen(2, 1, 3);
}
BENCHMARK(clear_text_window_of_mode_12);

// Text screen to mode 2 and back: frees and builds eight text pages and one graphics page.
void switch_between_text_and_mode_2(benchmark::State& state) {
    start_up(0);
    for (auto _ : state) {
        set_screen_mode(2, 0, 0, 0, 0, 1);
        set_screen_mode(0, 0, 0, 0, 0, 1);
    }
}
BENCHMARK(switch_between_text_and_mode_2);

void create_and_free_an_image(benchmark::State& state) {
    start_up(13);
    for (auto _ : state)
        image_free(image_new(64, 64, 13, 1), 1);
}
BENCHMARK(create_and_free_an_image);

void add_and_remove_in_a_locked_list(benchmark::State& state) {
    handle_list* list = handle_list_new_locked(72);
    for (int i = 0; i < 100; ++i)
        handle_list_add(list);
    for (auto _ : state) {
        int32_t h = handle_list_add(list);
        benchmark::DoNotOptimize(handle_list_get(list, h));
        handle_list_remove(list, h);
    }
    handle_list_delete(list);
}
BENCHMARK(add_and_remove_in_a_locked_list);

} // namespace
} // namespace zantrel

BENCHMARK_MAIN();
