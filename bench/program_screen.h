// What the benches that run the main module's measured loop set up first, as the program does before it:
// start-up's surface steps and statement 2's screen, and the loop's variables in the variable pool.
#pragma once
#include "core/flags.h"
#include "core/variable_pool.h"
#include "surfaces/clear_screen.h"
#include "surfaces/fonts.h"
#include "surfaces/palettes.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"

namespace zantrel::bench {

// The screen the program measures on: start-up's surface steps, then its statement 2.
inline surface& program_screen() {
    flags_reset();
    production_pause = production_pause_state::off;
    font_metrics_init();
    surface_registry_init();
    palettes_init();
    fonts_init();
    default_screen_init();
    set_screen_mode(2, 0, 0, 0, 0, 1);
    clear_screen(0, 0, 0);
    return *registry.destination;
}

template <typename T> T* zeroed_variable() {
    T* v = static_cast<T*>(variable_alloc(sizeof(T)));
    *v = 0;
    return v;
}

} // namespace zantrel::bench
