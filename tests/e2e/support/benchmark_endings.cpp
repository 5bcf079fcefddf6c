// The ways a user ends the benchmark, driven for the end-to-end suites (see benchmark_endings.h). Runs on
// a test's own thread.
#include "benchmark_endings.h"

#include "suite_helpers.h"

namespace zantrel::e2e {

using namespace probe;

void perform_end(display& d, window_id w, end_way by) {
    switch (by) {
    case end_way::close_request:
        request_close(d, w);
        break;
    case end_way::control_break:
        tap_with(d, "Control_L", "Pause");
        break;
    case end_way::alt_f4:
        tap_with(d, "Alt_L", "F4");
        break;
    }
}

program_end end_after(child_process& child, program_hold* hold, const std::function<void()>& action,
                      int limit_ms) {
    double start = now_ms();
    action();
    std::optional<int> code;
    if (hold && hold->held() && !(code = wait_exit(child, int(window_thread_lag_ms())))) {
        hold->release();
        start = now_ms();
    }
    if (!code) code = wait_exit(child, limit_ms);
    return {code, now_ms() - start};
}

} // namespace zantrel::e2e
