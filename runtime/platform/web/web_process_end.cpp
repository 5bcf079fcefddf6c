// The single end in a page. There is no process to exit: the first thread to arrive hands the end to the
// page (web_page.js: every runtime thread stopped, the dialogs gone, the canvas keeping its last picture,
// the status line giving the exit code) and then never runs again; a worker waits for good, the main
// thread leaves its call stack for the browser's, keeping the runtime's memory as it is. A page gets no
// termination signals and writes to no pipe, so those two calls have nothing to do.
#include "platform/process.h"

#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace zantrel::platform {

namespace {
std::atomic<bool> ending{false};
std::atomic<uint8_t> never{0};

bool claim_the_end() {
    bool expected = false;
    return ending.compare_exchange_strong(expected, true);
}

[[noreturn]] void stay_here() {
    if (emscripten_is_main_browser_thread()) emscripten_exit_with_live_runtime();
    for (;;)
        never.wait(0);
}

void write_all(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0) return;
        text += written;
        left -= size_t(written);
    }
}
} // namespace

void end_process(int code, const char* line) {
    if (!claim_the_end()) stay_here();
    if (line) write_all(STDERR_FILENO, line);
    // The line stays where it is until the page has shown it: this thread never returns, and a
    // worker's stack lives on with it.
    zantrel_web_end(code, line);
    stay_here();
}

void exit_process(int code) {
    end_process(code, nullptr);
}

bool process_ending() {
    return ending.load();
}

void end_on_termination_signals() {}
void report_broken_pipes() {}

} // namespace zantrel::platform
