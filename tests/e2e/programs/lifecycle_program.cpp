// A main module for the lifecycle's end-to-end tests. argv[1] picks the scenario; every message box
// is shown for real and also logged to /tmp/lifecycle_boxes_<pid>.log as "caption|text" lines.
#include "core/arithmetic.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/program_arguments.h"
#include "core/statement_check.h"
#include "display/window.h"
#include "lifecycle/startup.h"
#include "platform/message_box.h"
#include "platform/sleep.h"

#include <cstdio>
#include <cstring>
#include <string>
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

// The processor's own fault is the point here, so the undefined-behaviour checker must not step in first.
__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int divide(int a, int b) {
    return a / b;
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
    if (scenario == "divzero_thread") {
        std::thread([] {
            volatile int zero = 0;
            std::printf("%d\n", divide(7, zero));
        }).detach();
    }
    end_of_statement(2);
    // Statement 3.
    if (scenario == "error3") raise_error(5);
    end_of_statement(3);
    // Statement 4: shows that the program went on past an error.
    if (scenario == "error3" || scenario == "steps") title("Lifecycle 4");
    end_of_statement(4);
    idle_forever(5);
}
} // namespace

int main(int argc, char** argv) {
    scenario = argc > 1 ? argv[1] : "idle";
    const std::string log = "/tmp/lifecycle_boxes_" + std::to_string(getpid()) + ".log";
    platform::set_message_box_backend(
        [log](const std::string& text, const std::string& caption, uint32_t style) {
            if (FILE* f = std::fopen(log.c_str(), "a")) {
                std::fprintf(f, "%s|%s|%u\n", caption.c_str(), text.c_str(), style);
                std::fclose(f);
            }
            return platform::show_system_message_box(text, caption, style);
        });
    runtime_main(argc, argv, main_module);
}
