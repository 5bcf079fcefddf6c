// The ways a user ends the benchmark, at each moment of a run, as the end-to-end suites drive them: the
// table of cases, the action of each, and the wait for the exit that lets a held measurement go. Runs
// on a test's own thread; touches only the window and the child it is given.
#pragma once
#include "probe.h"
#include "process.h"
#include "program_hold.h"

#include <functional>
#include <optional>

namespace zantrel::e2e {

enum class end_moment { measuring, at_the_result, at_the_prompt };
enum class end_way { close_request, control_break, alt_f4 };
struct ending {
    end_moment at;
    end_way by;
    const char* story;
};
// Every way at every moment, the ways of one moment together.
inline constexpr ending benchmark_endings[] = {
    {end_moment::measuring, end_way::close_request, "close request while measuring"},
    {end_moment::measuring, end_way::control_break, "Control+Break while measuring"},
    {end_moment::measuring, end_way::alt_f4, "Alt+F4 while measuring"},
    {end_moment::at_the_result, end_way::close_request, "close request at the result"},
    {end_moment::at_the_result, end_way::control_break, "Control+Break at the result"},
    {end_moment::at_the_result, end_way::alt_f4, "Alt+F4 at the result"},
    {end_moment::at_the_prompt, end_way::close_request, "close request at the prompt"},
    {end_moment::at_the_prompt, end_way::control_break, "Control+Break at the prompt"},
    {end_moment::at_the_prompt, end_way::alt_f4, "Alt+F4 at the prompt"},
};

// Ends the program the way a user does: a close request from the window manager, Control+Break or
// Alt+F4 typed into the window.
void perform_end(probe::display& d, probe::window_id w, end_way by);

struct program_end {
    std::optional<int> code; // none when the program did not end in time
    double took_ms = 0;
};
// Performs `action` and waits up to limit_ms for the child's exit, timed from the action. A held
// measurement stays held for as long as the window thread may take to see the action; the end then
// waits for the program thread's next statement end, which the hold slows, so it is timed from the
// release. No hold: pass none.
program_end end_after(probe::child_process& child, probe::program_hold* hold,
                      const std::function<void()>& action, int limit_ms);

} // namespace zantrel::e2e
