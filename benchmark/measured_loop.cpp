// Statements 9 to 15 of the main module: the counted loops with their loop control in static storage,
// the line drawn, the pixel read back, and the end-of-statement step after each.
// A loop whose counts are whole numbers that single precision holds exactly keeps its count in a
// register, and its sweeps draw and read through plans made once per sweep; the plain form, which keeps
// the count in the loop control and reads it back from the variable, runs everything else.
#include "measured_loop.h"

#include "loop_arithmetic.h"
#include "statement_end.h"

#include "draw/line.h"
#include "draw/pixel_access.h"
#include "draw/row_plans.h"

#include <atomic>
#include <cstdint>

namespace zantrel {

namespace {

std::atomic<bool> loop_plain_path{false};

// Control of one counted loop; the limit and step are evaluated once, when the loop starts.
struct loop_control {
    double counter;
    double limit;
    double step;
    uint8_t step_negative;
};

loop_control pass_loop;
loop_control draw_loop;
loop_control erase_loop;

constexpr double sweep_limit = 120.0;
constexpr int32_t line_passed = line_first_given | line_colour_given;

// Starts a counted loop from 1.0 to limit with step 1.0; false when an error is pending, in which case
// the first pass runs without assigning the variable or testing the end.
bool loop_start(loop_control& loop, double limit) {
    loop.counter = 1.0;
    loop.limit = limit;
    loop.step = 1.0;
    loop.step_negative = loop.step < 0 ? 1 : 0;
    return !error_pending();
}

// Assigns the counter to v and says whether the loop goes on.
inline bool loop_test(loop_control& loop, float* v) {
    *v = static_cast<float>(loop.counter);
    return loop.step_negative ? !(loop.counter < loop.limit) : !(loop.counter > loop.limit);
}

// The next count, from the variable as the body left it.
inline void loop_next(loop_control& loop, const float* v) {
    loop.counter = next_count(*v, loop.step);
}

// Whether a loop from 1 by 1 to limit may count in a register: every count it reaches, up to the first
// beyond the limit, is a whole number that single precision holds, so the variable read back is the count
// and the extended sum with the step is the next whole number. Not when the body could change the loop's
// variable, which it can only through overlapping variables (statement_check changes no variable).
bool counts_whole(const measured_variables& v, double limit) {
    return limit < whole_count_limit && v.pixel_value != v.line_no && v.pass_no != v.line_no &&
           v.pass_no != v.pixel_value && !loop_plain_path.load(std::memory_order_relaxed);
}

// The step after an action: statement_check (or its stand-in) when event_pending is set; says whether it
// ran, after which the sweep's plans are made again.
inline bool end_of_statement_checked(statement_check_function check, int32_t line) {
    if (event_pending.load(std::memory_order_relaxed) == 0) return false;
    check(line, 0, nullptr);
    return true;
}

// The line and read of statements 11 and 12 (or 14 and 15), planned for the whole sweep.
struct sweep_plans {
    horizontal_line_plan line;
    pixel_read_plan read;
};

// In static storage, like the loop control: kept in memory, the plans are read where the loop needs them
// instead of being held in registers and saved around every row fill.
sweep_plans plans;

void plan_sweep(int32_t colour) {
    plans = {plan_horizontal_line(0.0f, 640.0f, colour), plan_pixel_read(1.0f)};
}

// Statements 10 to 12 counted in a register. j runs from 1 to 121, so y = j + 50 is a whole number that
// single precision holds exactly, and its row is j + 50 itself.
void counted_sweep(const measured_variables& v, statement_check_function check, loop_control& loop,
                   int32_t loop_line, int32_t colour) {
    plan_sweep(colour);
    float* const line_no = v.line_no;
    float* const pixel_value = v.pixel_value;
    int32_t j = 1;
    for (;; ++j) {
        *line_no = static_cast<float>(j);
        if (j > static_cast<int32_t>(sweep_limit)) break;
        if (end_of_statement_checked(check, loop_line)) plan_sweep(colour);
        const int32_t row = j + 50;
        if (plans.line.destination)
            draw_planned_line_at_row(plans.line, static_cast<float>(row), row);
        else
            draw_line(0.0f, static_cast<float>(row), 640.0f, static_cast<float>(row), colour, 0, 0,
                      line_passed);
        if (end_of_statement_checked(check, loop_line + 1)) plan_sweep(colour);
        const double value = plans.read.source ? read_planned_pixel_at_row(plans.read, row)
                                               : read_point(1.0f, static_cast<float>(row), 1);
        *pixel_value = static_cast<float>(value);
        if (end_of_statement_checked(check, loop_line + 2)) plan_sweep(colour);
    }
    loop.counter = j;
}

// Statements 10 to 12 (colour 1) or 13 to 15 (colour 0): one sweep over the 120 lines.
void sweep(const measured_variables& v, statement_check_function check, loop_control& loop, int32_t loop_line,
           int32_t colour) {
    bool test = loop_start(loop, sweep_limit);
    if (test && counts_whole(v, sweep_limit)) return counted_sweep(v, check, loop, loop_line, colour);
    for (;;) {
        if (test && !loop_test(loop, v.line_no)) break;
        test = true;
        if (event_pending.load(std::memory_order_relaxed) != 0) check(loop_line, 0, nullptr);
        // line_no + 50, formed in extended precision and passed as single.
        draw_line(0.0f, single_sum(*v.line_no, 50.0f), 640.0f, single_sum(*v.line_no, 50.0f), colour, 0, 0,
                  line_passed);
        if (event_pending.load(std::memory_order_relaxed) != 0) check(loop_line + 1, 0, nullptr);
        *v.pixel_value = static_cast<float>(read_point(1.0f, single_sum(*v.line_no, 50.0f), 1));
        if (event_pending.load(std::memory_order_relaxed) != 0) check(loop_line + 2, 0, nullptr);
        loop_next(loop, v.line_no);
    }
}

} // namespace

void force_plain_loops(bool on) {
    loop_plain_path.store(on, std::memory_order_relaxed);
}

void measured_passes(const measured_variables& v, statement_check_function check) {
    bool test = loop_start(pass_loop, static_cast<double>(*v.pass_count));
    if (test && counts_whole(v, pass_loop.limit)) {
        int32_t pass = 1;
        for (;; ++pass) {
            *v.pass_no = static_cast<float>(pass);
            if (pass > pass_loop.limit) break;
            end_of_statement_checked(check, 9);
            sweep(v, check, draw_loop, 10, 1);
            sweep(v, check, erase_loop, 13, 0);
        }
        pass_loop.counter = pass;
        return;
    }
    for (;;) {
        if (test && !loop_test(pass_loop, v.pass_no)) break;
        test = true;
        if (event_pending.load(std::memory_order_relaxed) != 0) check(9, 0, nullptr);
        sweep(v, check, draw_loop, 10, 1);
        sweep(v, check, erase_loop, 13, 0);
        loop_next(pass_loop, v.pass_no);
    }
}

} // namespace zantrel
