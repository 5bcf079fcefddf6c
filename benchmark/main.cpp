// The benchmark's main module: a 640 x 200 two-colour screen, a three-line banner, 100,000 passes of
// drawing and erasing 120 full-width lines with a pixel read after each, the elapsed time, a key wait.
// Every action is followed by the end-of-statement step, as the runtime expects of a main module.
#include "loop_arithmetic.h"

#include "core/arithmetic.h"
#include "core/errors.h"
#include "core/flags.h"
#include "core/program_arguments.h"
#include "core/statement_check.h"
#include "core/variable_pool.h"
#include "display/window.h"
#include "draw/line.h"
#include "draw/pixel_access.h"
#include "input/key_reading.h"
#include "lifecycle/program_end.h"
#include "lifecycle/startup.h"
#include "platform/precision.h"
#include "strings/number_text.h"
#include "strings/strings.h"
#include "surfaces/clear_screen.h"
#include "surfaces/screen_mode.h"
#include "text/print.h"
#include "time/clock.h"

#include <cstdint>
#include <cstring>

namespace {

using namespace zantrel;
using platform::extended;

constexpr char title_text[] = "Zantrel";
constexpr char banner_text[] = "Zantrel [Classic][Windows]";
constexpr char credit_text[] = "Written by the Zantrel developers";
constexpr char rights_text[] = "Copyright 2026 the Zantrel developers. All rights reserved.";
constexpr char result_text[] = "Result: ";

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

int32_t watermark;

double* start_time;
double* end_time;
float* pass_count;
float* pass_no;
float* line_no;
float* pixel_value;
rt_string* key_text;

template <typename T> T* new_variable() {
    void* storage = variable_alloc(sizeof(T));
    std::memset(storage, 0, sizeof(T));
    return static_cast<T*>(storage);
}

// The step after every action: sweep temporaries the action made, then stop if another thread asked.
inline void end_of_statement(int32_t line) {
    if (event_pending.load(std::memory_order_relaxed) != 0) statement_check(line, 0, nullptr);
}
inline void end_of_statement_with_temporaries(int32_t line) {
    string_cleanup(watermark, 0);
    end_of_statement(line);
}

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

// A print statement of one literal: the piece, then the line end.
void print_line(const char* literal, int32_t line) {
    rt_string* text = string_new(0, false);
    string_assign(text, string_from_bytes(literal, static_cast<int32_t>(std::strlen(literal))));
    if (!error_pending()) {
        print_fit(text);
        print_string(text, false);
        print_string(permanent_empty_string(), true);
    }
    string_free(text);
    end_of_statement_with_temporaries(line);
}

// "Result: ", the measured time and one space, then the line end.
void print_result(int32_t line) {
    rt_string* text = string_new(0, false);
    string_assign(text, string_from_bytes(result_text, static_cast<int32_t>(std::strlen(result_text))));
    if (!error_pending()) {
        print_fit(text);
        print_string(text, false);
    }
    const double elapsed =
        static_cast<double>(static_cast<extended>(*end_time) - static_cast<extended>(*start_time));
    string_assign(text, string_concat(number_text_double(elapsed), string_from_cstring(" ")));
    if (!error_pending()) {
        print_fit(text);
        print_string(text, false);
        print_string(permanent_empty_string(), true);
    }
    string_free(text);
    end_of_statement_with_temporaries(line);
}

// y of the line being drawn: line_no + 50, formed in extended precision and passed as single.
inline float line_y() {
    return single_sum(*line_no, 50.0f);
}

// Statements 10 to 12 (colour 1) or 13 to 15 (colour 0): one sweep over the 120 lines.
inline void sweep(loop_control& loop, int32_t loop_line, int32_t colour) {
    bool test = loop_start(loop, 120.0);
    for (;;) {
        if (test && !loop_test(loop, line_no)) break;
        test = true;
        end_of_statement(loop_line);
        const float y = line_y();
        draw_line(0.0f, y, 640.0f, y, colour, 0, 0, line_first_given | line_colour_given);
        end_of_statement(loop_line + 1);
        *pixel_value = static_cast<float>(read_point(1.0f, line_y(), 1));
        end_of_statement(loop_line + 2);
        loop_next(loop, line_no);
    }
}

void main_module() {
    floating_point_setup();
    watermark = string_watermark();
    // Not on this system's paths: registering the module's memory-block scope.
    start_time = new_variable<double>();
    end_time = new_variable<double>();
    pass_count = new_variable<float>();
    pass_no = new_variable<float>();
    line_no = new_variable<float>();
    pixel_value = new_variable<float>();
    key_text = string_new(0, false);
    chain_handover_check();

    set_window_title(string_from_bytes(title_text, static_cast<int32_t>(std::strlen(title_text))));
    end_of_statement_with_temporaries(1);

    set_screen_mode(2, 0, 0, 0, 0, 1);
    end_of_statement(2);
    clear_screen(0, 0, 0);
    end_of_statement(2);

    end_of_statement(3);
    end_of_statement(4);

    *start_time = timer_seconds(0.0, 0);
    end_of_statement(5);
    *pass_count = 100000.0f;
    end_of_statement(5);

    print_line(banner_text, 6);
    print_line(credit_text, 7);
    print_line(rights_text, 8);

    bool test = loop_start(pass_loop, static_cast<double>(*pass_count));
    for (;;) {
        if (test && !loop_test(pass_loop, pass_no)) break;
        test = true;
        end_of_statement(9);
        sweep(draw_loop, 10, 1);
        sweep(erase_loop, 13, 0);
        loop_next(pass_loop, pass_no);
    }

    *end_time = timer_seconds(0.0, 0);
    end_of_statement(16);
    print_string(permanent_empty_string(), true);
    end_of_statement(16);
    print_result(16);

    for (;;) {
        end_of_statement(17);
        string_assign(key_text, read_key_text());
        end_of_statement_with_temporaries(18);
        const bool empty = string_equal(key_text, permanent_empty_string()) == -1;
        string_cleanup(watermark, 0);
        if (!empty && !error_pending()) break;
        end_of_statement(19);
    }
    program_end();
}

} // namespace

int main(int argc, char** argv) {
    zantrel::runtime_main(argc, argv, main_module);
}
