// The benchmark's main module: a 640 x 200 two-colour screen, a three-line banner, 100,000 passes of
// drawing and erasing 120 full-width lines with a pixel read after each, the elapsed time, a key wait.
// Every action is followed by the end-of-statement step, as the runtime expects of a main module.
#include "measured_loop.h"
#include "statement_end.h"

#include "core/arithmetic.h"
#include "core/errors.h"
#include "core/program_arguments.h"
#include "core/variable_pool.h"
#include "display/window.h"
#include "display/window_ready.h"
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

// The step after an action that made temporary strings.
inline void end_of_statement_with_temporaries(int32_t line) {
    string_cleanup(watermark, 0);
    end_of_statement(line);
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

    measured_passes({pass_count, pass_no, line_no, pixel_value});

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

// The program thread's body: the main module, entered once the window has finished its one-time set-up,
// so that the OpenGL start-up on the window thread does not compete with the measurement. The window is
// titled "Untitled" until statement 1 runs. A window thread that stands still in its event loop for ten
// seconds without a frame never will show one: the program ends then rather than measure unseen. A slow
// start that works (under memcheck, on a software renderer) is waited for, however long it takes.
void program_thread_body() {
    constexpr uint32_t window_set_up_limit_ms = 10000;
    wait_for_window_ready_or_end(window_set_up_limit_ms);
    main_module();
}

} // namespace

int main(int argc, char** argv) {
    zantrel::runtime_main(argc, argv, program_thread_body);
}
