// A main module for the lifecycle's end-to-end tests. argv[1] picks the scenario; every message box
// is shown for real and also logged to /tmp/lifecycle_boxes_<pid>.log as "caption|text" lines.
// "steps_late_window" holds the window back for argv[2] milliseconds (default 1500), so that an error
// of the first statements shows its box before the window exists. "first_frame" waits for the window's
// first frame before its main module, as a measuring program does, and ends if the window thread stands
// still in its event loop for argv[2] milliseconds (default 2000) without one; "frames_off" does the
// same with automatic display switched off from the start, so that no frame is ever made while the window
// goes on handling its events.
#include "core/arithmetic.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/message_boxes.h"
#include "core/program_arguments.h"
#include "core/statement_check.h"
#include "display/window.h"
#include "display/window_ready.h"
#include "lifecycle/startup.h"
#include "platform/keyboard_state.h"
#include "platform/message_box.h"
#include "platform/sleep.h"
#include "strings/strings.h"
#include "surfaces/screen_mode.h"

#include "platform/x11/x11_connections.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

using namespace zantrel;

namespace {
std::string scenario;

void end_of_statement(int32_t line) {
    if (event_pending.load() != 0) statement_check(line, 0, nullptr);
}

void title(const std::string& text) {
    set_window_title_bytes(text.data(), int32_t(text.size()));
}

// The program's own integer division: the processor's fault where it traps, the runtime's check elsewhere.
int divide(int a, int b) {
    return integer_quotient(a, b);
}

void idle_forever(int32_t line) {
    for (;;) {
        end_of_statement(line);
        platform::sleep_ms(10);
    }
}

void main_module() {
    floating_point_setup();
    chain_handover_check();
    // Statement 1.
    if (scenario != "untitled")
        title(scenario == "args" ? "Lifecycle args " + std::to_string(command_line().size()) : "Lifecycle");
    end_of_statement(1);
    // Statement 2.
    if (scenario == "title_after_close") {
        // A title set after the window was asked to close, while the window thread still runs its timers.
        while (close_requests.load() == 0)
            platform::sleep_ms(5);
        title("Lifecycle late");
        platform::sleep_ms(100);
    }
    if (scenario == "error305") raise_error(305);
    if (scenario == "divzero") {
        volatile int zero = 0;
        std::printf("%d\n", divide(7, zero));
    }
    // Input at the 32-bit limits: a page past any page table, a concatenation longer than any string,
    // and a string whose slack crosses the limit, followed by another that the program writes.
    if (scenario == "far_page") set_screen_mode(0, 0, INT32_MAX, 0, 0, 4);
    if (scenario == "long_concat") {
        const size_t gigabyte = size_t(1) << 30;
        void* bytes = mmap(nullptr, gigabyte, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (bytes != MAP_FAILED)
            string_concat(string_from_bytes(bytes, int32_t(gigabyte)),
                          string_from_bytes(bytes, int32_t(gigabyte)));
    }
    if (scenario == "long_string") {
        rt_string* big = string_new(INT32_MAX, false);
        rt_string* next = string_new(16, false);
        big->data[0] = big->data[INT32_MAX - 1] = 'x';
        std::memcpy(next->data, "still in the heap", 16);
        string_free(next);
        string_free(big);
    }
    if (scenario == "alert") {
        // A real alert, shown once the window exists; it belongs to no window.
        while (window_created.load() == 0)
            platform::sleep_ms(5);
        alert_box("Lifecycle alert");
    }
    if (scenario == "two_boxes") {
        // A critical error on another thread while statement 3's box waits for its answer.
        std::thread([] {
            platform::sleep_ms(1000);
            volatile int zero = 0;
            std::printf("%d\n", divide(7, zero));
        }).detach();
    }
    if (scenario == "divzero_thread") {
        std::thread([] {
            volatile int zero = 0;
            std::printf("%d\n", divide(7, zero));
        }).detach();
    }
    end_of_statement(2);
    // Statement 3.
    if (scenario == "error_after_window") {
        // The same error once the window has been shown for a while.
        while (window_created.load() == 0)
            platform::sleep_ms(5);
        platform::sleep_ms(300);
    }
    if (scenario == "error3" || scenario == "two_boxes" || scenario == "error_after_window") raise_error(5);
    end_of_statement(3);
    // Statement 4: shows that the program went on past an error.
    if (scenario == "error3" || scenario == "steps" || scenario == "long_string" ||
        scenario == "steps_late_window" || scenario == "alert" || scenario == "error_after_window")
        title("Lifecycle 4");
    end_of_statement(4);
    idle_forever(5);
}
} // namespace

int main(int argc, char** argv) {
    scenario = argc > 1 ? argv[1] : "idle";
    const std::string log = "/tmp/lifecycle_boxes_" + std::to_string(getpid()) + ".log";
    // A run that was killed before its test could remove its log leaves it behind, and the process ids
    // come round again: the log starts empty, or this run would report an earlier run's boxes.
    if (FILE* f = std::fopen(log.c_str(), "w")) std::fclose(f);
    platform::set_message_box_backend(
        [log](const std::string& text, const std::string& caption, uint32_t style) {
            if (FILE* f = std::fopen(log.c_str(), "a")) {
                std::fprintf(f, "%s|%s|%u\n", caption.c_str(), text.c_str(), style);
                std::fclose(f);
            }
            return platform::show_system_message_box(text, caption, style);
        });
    // Alerts are shown through the runtime's own path, which makes them belong to no window.
    if (scenario == "alert") platform::set_message_box_backend({});
    if (scenario == "steps_late_window") {
        // The window is made under the X set-up guard: holding it holds the window back. What else
        // start-up opens under the guard before the program thread starts is opened first: the error
        // handler, which a box needs too, and the lock-key reader's connection. Otherwise the program
        // thread, and with it the box, would wait out the hold as well and only just beat the window.
        const int hold_ms = argc > 2 ? std::atoi(argv[2]) : 1500;
        platform::x_errors_install();
        platform::read_lock_states();
        static std::atomic<int> held{0};
        std::thread([hold_ms] {
            platform::x_setup_guard guard;
            held.store(1);
            platform::sleep_ms(hold_ms);
        }).detach();
        while (held.load() == 0)
            platform::sleep_ms(1);
    }
    if (scenario == "first_frame" || scenario == "frames_off") {
        static std::atomic<uint32_t> limit_ms{2000};
        if (argc > 2) limit_ms.store(uint32_t(std::atoi(argv[2])));
        if (scenario == "frames_off") auto_display.store(0);
        runtime_main(argc, argv, [] {
            wait_for_window_ready_or_end(limit_ms.load());
            main_module();
        });
    }
    runtime_main(argc, argv, main_module);
}
