// Module lifecycle (floor 8) -- the one place that knows every subsystem.
//   Owns:  runtime_main and start-up's fixed order, the bodies of the program, timer and housekeeping
//          threads, the shutdown sequence and program end.
//   Runs:  start-up on the process's first (window) thread, then each body on its own thread.
//   Touches: everything below it.
//
// runtime_main: the runtime's start-up sequence on the process's first thread. The order is fixed:
// every later step relies on the state the earlier ones made, and the program thread starts only once
// everything it may touch exists.
#include "lifecycle/startup.h"

#include "core/device_table.h"
#include "core/flags.h"
#include "core/program_arguments.h"
#include "core/traps.h"
#include "core/variable_pool.h"
#include "display/frame_production.h"
#include "display/presentation.h"
#include "display/window.h"
#include "input/key_sync.h"
#include "lifecycle/housekeeping.h"
#include "platform/process.h"
#include "platform/sleep.h"
#include "platform/threads.h"
#include "platform/window_system.h"
#include "strings/startup_strings.h"
#include "strings/strings.h"
#include "surfaces/fonts.h"
#include "surfaces/handle_list.h"
#include "surfaces/palettes.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"
#include "time/clock.h"

#include <cstdio>
#include <cstring>

namespace zantrel {

namespace {
void start_runtime_thread(void (*body)()) {
    if (platform::start_thread(body)) return;
    platform::end_process(1, "zantrel: cannot start a runtime thread\n");
}
} // namespace

void runtime_main(int argc, char** argv, void (*main_module)()) {
    platform::window_system_threads_prepare();
    // Before the first connection and the first thread: a lost display or a signal ends the process
    // once, from one thread, however many meet it.
    platform::window_system_errors_install();
    platform::end_on_termination_signals();
    platform::report_broken_pipes();

    // 1. Presentation's cached state and the frame slots.
    presentation_init();
    frame_production_init();

    // 2. Handle lists.
    handle_lists_init();

    // 3. Trap tables.
    traps_init();

    // 4. Font metrics.
    font_metrics_init();

    // 5. Surface table with its first two slots reserved.
    surface_registry_init();

    // 6. Variable pool.
    variable_pool_init();

    // 7. Low memory, low-memory strings and the permanent start-up strings. The low-memory array is
    // static storage, all zero at load, and nothing writes it before this step, so it is clear already;
    // clearing it again would only make the system hand out its 272 pages (about 5 ms here) before the
    // window can open. Not on this system's paths: the low-memory services' scratch area.
    strings_init();

    // 8, 9. Working directories.
    enter_executable_folder();

    // 10. Command line.
    set_program_arguments(argc, argv);
    startup_strings_init();

    // 11. Tie the tick clock to the time of day.
    clock_sync();

    // 12, 13. Keys already down and lock states; empty key queues.
    keyboard_state_init();
    key_queues_init();

    // 14. Palettes.
    palettes_init();

    // 15. Monochrome blink colours.
    mono_blink_table_init();

    // 16. Font bitmaps.
    fonts_init();

    // 17. The default 80 x 25 text screen.
    default_screen_init();
    default_screen_flag.store(1);

    // 18. The two built-in 32-bit images.
    builtin_images_init();

    // 19. Input devices.
    device_table_clear();
    register_default_devices();

    // 20. Threads: program, timer, then housekeeping once frame production may run.
    set_main_module(main_module);
    start_runtime_thread(program_thread_main);
    start_runtime_thread(timer_thread_main);
    threads_started.store(1);
    // A mode change the program thread began before it could see threads_started must finish first.
    screen_rebuild_settle();
    start_runtime_thread([] { housekeeping_thread_main(); });

    // 21-29. The window and its event loop.
    open_window(argc, argv);

    // The event loop ended because the window was closed; the housekeeping thread ends the process.
    for (;;)
        platform::sleep_ms(100);
}

} // namespace zantrel
