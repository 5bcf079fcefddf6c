// Statements 9 to 15 of the main module: the counted loops with their loop control in static storage,
// the line drawn, the pixel read back, and the end-of-statement step after each.
// A loop whose counts are whole numbers that single precision holds exactly keeps its count in a
// register, and its sweeps draw and read through plans made once per sweep, with the widest vector stores
// of the processor (chosen once, when the program starts); the plain form, which keeps the count in the
// loop control and reads it back from the variable, runs everything else.
#include "measured_loop.h"

#include "loop_arithmetic.h"
#include "statement_end.h"

#include "draw/line.h"
#include "draw/pixel_access.h"
#include "draw/row_fill.h"
#include "draw/row_plans.h"
#include "platform/flag_peek.h"
#include "surfaces/surface.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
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

sweep_plans plan_sweep(int32_t colour) {
    return {plan_horizontal_line(0.0f, 640.0f, colour), plan_pixel_read(1.0f)};
}

// The plans of the two sweeps, kept from one pass to the next: what they are made from (the selected
// surfaces, their view ports and pixels) changes only in statement_check, which forgets them. Making
// them afresh for each sweep cost the web loop 3 % in Chromium and 1 % in Firefox.
struct kept_plans {
    sweep_plans plans[2];
    bool in_registers[2];
    bool kept[2];
};

void forget_plans(kept_plans* k) {
    if (k) k->kept[0] = k->kept[1] = false;
}

// True when the float at v lies outside the bytes from start on.
bool apart(const float* v, const void* start, std::size_t bytes) {
    const auto at = reinterpret_cast<uintptr_t>(v), from = reinterpret_cast<uintptr_t>(start);
    return at + sizeof(float) <= from || at >= from + bytes;
}

// Whether a run of rows may hold the line number, the read value and the last point in registers and
// store them only when the run stops: both plans apply, and no variable lies in the destination's record
// or pixels or the source's pixels, so that no store of the run could change what another one stored.
bool rows_in_registers(const sweep_plans& p, const measured_variables& v) {
    if (!p.line.destination || !p.read.source) return false;
    const surface& d = *p.line.destination;
    const surface& s = *p.read.source;
    const std::size_t d_bytes = std::size_t(d.width) * d.height, s_bytes = std::size_t(s.width) * s.height;
    for (const float* f : {v.pass_no, v.line_no, v.pixel_value})
        if (!apart(f, &d, sizeof d) || !apart(f, d.pixels, d_bytes) || !apart(f, s.pixels, s_bytes))
            return false;
    return true;
}

// Where a run of rows stopped: at the start of line j with nothing of it done (an event or error seen
// there, or j past the end), or just after line j's read with event_pending seen set there.
enum class stop_point : int32_t { line_start, after_read };
struct rows_stop {
    int32_t j;
    stop_point at;
};

// The last line number from j on whose row, j + 50, lies inside both view ports, as every row of a run
// of such lines does; j - 1 when j's does not.
int32_t last_line_inside(const sweep_plans& p, int32_t j) {
    const int64_t top = std::max<int64_t>(p.line.top, p.read.top);
    const int64_t bottom =
        std::min<int64_t>(int64_t(p.line.top) + p.line.rows, int64_t(p.read.top) + p.read.rows) - 1;
    if (j + 50 < top || j + 50 > bottom) return j - 1;
    return static_cast<int32_t>(std::min<int64_t>(bottom - 50, int32_t(sweep_limit)));
}

// The lines j to last, whose rows lie inside both view ports, with at least W bytes to store: each row
// stored from columns + row * line_row_bytes with W-byte stores, the byte at column + row * read_row_bytes
// read back into *read, and event_pending looked at after it. Returns the line at which event_pending was
// seen set, or last + 1 when none was; *read is left alone when no line is done.
template <int W>
[[gnu::always_inline]] inline int32_t
inside_rows_with(uint8_t* columns, std::size_t count, std::size_t line_row_bytes, uint8_t value,
                 const uint8_t* column, std::size_t read_row_bytes, uint32_t mask, int32_t j, int32_t last,
                 int32_t* read) {
    int32_t value_read = *read;
    // The rows' offsets step by their row lengths rather than being multiplied out for each line: Firefox
    // ran the loop 1.5 % faster so.
    std::size_t at = static_cast<std::size_t>(j + 50) * line_row_bytes;
    std::size_t from = static_cast<std::size_t>(j + 50) * read_row_bytes;
    for (; j <= last; ++j, at += line_row_bytes, from += read_row_bytes) {
        // The line's flag load, a row's stores later, then finds event_pending's cache line at hand: the
        // rows stream through the second-level cache, and a load that has to wait there holds back the
        // retirement of every store after it (measured on an AMD Zen 3, where the load alone cost 8 to
        // 10 % of the loop). A prefetch reads nothing and holds back nothing.
        __builtin_prefetch(&event_pending, 0, 3);
        fill_long_run<W>(columns + at, value, count);
        value_read = column[from] & mask;
        if (platform::peek_flag(event_pending) != 0) break;
    }
    *read = value_read;
    return j;
}

// The inside rows are a function of their own, reached through a pointer the optimisers cannot see
// through, with the plans' fields as plain arguments: inlined into the sweep (as WebAssembly's optimiser
// does with a function called from one place, whatever the compiler was told), the engines ran the same
// rows 9 % (Chromium) to 14 % (Firefox) slower than as a function alone. One call per run of rows costs
// nothing beside the rows.
using inside_rows_function = int32_t (*)(uint8_t* columns, std::size_t count, std::size_t line_row_bytes,
                                         uint8_t value, const uint8_t* column, std::size_t read_row_bytes,
                                         uint32_t mask, int32_t j, int32_t last, int32_t* read);

[[with_stores_64]] int32_t inside_rows_64(uint8_t* columns, std::size_t count, std::size_t line_row_bytes,
                                          uint8_t value, const uint8_t* column, std::size_t read_row_bytes,
                                          uint32_t mask, int32_t j, int32_t last, int32_t* read) {
    return inside_rows_with<store_bytes_avx512>(columns, count, line_row_bytes, value, column, read_row_bytes,
                                                mask, j, last, read);
}
[[with_stores_32]] int32_t inside_rows_32(uint8_t* columns, std::size_t count, std::size_t line_row_bytes,
                                          uint8_t value, const uint8_t* column, std::size_t read_row_bytes,
                                          uint32_t mask, int32_t j, int32_t last, int32_t* read) {
    return inside_rows_with<store_bytes_avx2>(columns, count, line_row_bytes, value, column, read_row_bytes,
                                              mask, j, last, read);
}
int32_t inside_rows_16(uint8_t* columns, std::size_t count, std::size_t line_row_bytes, uint8_t value,
                       const uint8_t* column, std::size_t read_row_bytes, uint32_t mask, int32_t j,
                       int32_t last, int32_t* read) {
    return inside_rows_with<store_bytes_sse2>(columns, count, line_row_bytes, value, column, read_row_bytes,
                                              mask, j, last, read);
}

inside_rows_function inside_rows_for(int32_t store_bytes) {
    if (store_bytes == store_bytes_avx512) return inside_rows_64;
    if (store_bytes == store_bytes_avx2) return inside_rows_32;
    return inside_rows_16;
}

// The form for the widest stores of this processor, chosen when the program starts, as the sweep's is;
// every form is right for every plan, the widths differing only in speed.
std::atomic<inside_rows_function> inside_rows{inside_rows_for(widest_store_bytes())};

// Lines from j on, counted in a register, each its row stored with W-byte stores and read back, for as
// long as nothing happens. The line number, the read value and the last point stay in registers, for
// nothing reads them before the next statement_check, and are stored when the run stops, as the plain
// form leaves them there. Lines whose rows lie inside both view ports, with at least W bytes to store, go
// without the row tests.
//
// Flags. The run starts with the plain form's first two loads, event_pending at statement 10's end and
// pending_error in the line, as the program thread may itself have set either just before. From then on
// the run writes neither flag and makes no acquire load or fence, so nothing orders another thread's
// store of event_pending (or pending_error) before any particular one of the plain form's loads in it:
// the plain form may see such a store at the next statement end or at any later one. The run therefore
// looks at event_pending once per line, at statement 12's end (the last of the line's three), with a
// load that is relaxed on every system (platform::peek_flag), and at pending_error not again; a run of
// the plain form exists whose loads return exactly what these do, with statement_check called at the same
// statement end in the same state. A pause, a close or Ctrl+Break is seen within the line it arrives in,
// as before.
template <int W>
[[gnu::always_inline]] inline rows_stop planned_rows(const sweep_plans& p, const measured_variables& v,
                                                     int32_t j) {
    if (j > int32_t(sweep_limit) || event_pending.load(std::memory_order_relaxed) != 0 ||
        pending_error.load(std::memory_order_relaxed) != 0)
        return {j, stop_point::line_start};
    uint8_t* const columns = p.line.columns;
    const std::size_t count = p.line.count, line_row_bytes = p.line.row_bytes;
    const int32_t line_top = p.line.top;
    const uint32_t line_rows = p.line.rows;
    const uint8_t value = p.line.value;
    const uint8_t* const column = p.read.column;
    const std::size_t read_row_bytes = p.read.row_bytes;
    const int32_t read_top = p.read.top;
    const uint32_t read_rows = p.read.rows;
    const uint32_t mask = p.read.mask;

    int32_t read = 0;
    // Lines j to last with the row tests; true when the run stopped on the way.
    auto tested_lines = [&](int32_t last) __attribute__((always_inline)) {
        for (; j <= last; ++j) {
            const int32_t row = j + 50;
            __builtin_prefetch(&event_pending, 0, 3);
            if (row_within(row, line_top, line_rows))
                fill_run<W>(columns + static_cast<std::size_t>(row) * line_row_bytes, value, count);
            read = row_within(row, read_top, read_rows)
                       ? int32_t(column[static_cast<std::size_t>(row) * read_row_bytes] & mask)
                       : -1;
            if (platform::peek_flag(event_pending) != 0) return true;
        }
        return false;
    };
    // Rows of fewer bytes than the widest form stores go with the tests, whichever form is chosen.
    const int32_t last_inside = count >= std::size_t(store_bytes_avx512) ? last_line_inside(p, j) : j - 1;
    j = inside_rows.load(std::memory_order_relaxed)(columns, count, line_row_bytes, value, column,
                                                    read_row_bytes, mask, j, last_inside, &read);
    const bool stopped = j <= last_inside || tested_lines(int32_t(sweep_limit));
    // The last line done: every line of the run is done whole.
    const int32_t last = stopped ? j : j - 1;
    *v.line_no = static_cast<float>(last);
    surface& d = *p.line.destination;
    d.last_x = p.line.x2;
    d.last_y = static_cast<float>(last + 50);
    d.last_colour = p.line.colour;
    *v.pixel_value = static_cast<float>(static_cast<double>(read));
    return stopped ? rows_stop{j, stop_point::after_read} : rows_stop{j, stop_point::line_start};
}

// Statement 11 (or 14) for line j with the sweep's plans, or draw_line where they do not apply.
inline void line_action(const sweep_plans& p, int32_t colour, int32_t j) {
    const int32_t row = j + 50;
    if (p.line.destination)
        draw_planned_line_at_row(p.line, static_cast<float>(row), row);
    else
        draw_line(0.0f, static_cast<float>(row), 640.0f, static_cast<float>(row), colour, 0, 0, line_passed);
}

// Statement 12 (or 15) for line j.
inline void read_action(const sweep_plans& p, const measured_variables& v, int32_t j) {
    const int32_t row = j + 50;
    const double value =
        p.read.source ? read_planned_pixel_at_row(p.read, row) : read_point(1.0f, static_cast<float>(row), 1);
    *v.pixel_value = static_cast<float>(value);
}

// Statements 10 to 12 counted in a register. j runs from 1 to 121, so y = j + 50 is a whole number that
// single precision holds exactly, and its row is j + 50 itself. Runs of rows go in registers while nothing
// happens; each row at which something happens (an event, an error, a plan that does not apply) is done
// action by action as the plain form does it, and the plans are made again after every statement_check.
template <int W>
[[gnu::always_inline]] inline void counted_sweep_with(const measured_variables& v,
                                                      statement_check_function check, loop_control& loop,
                                                      int32_t loop_line, int32_t colour, kept_plans* k) {
    const bool keep = k && (colour == 0 || colour == 1);
    sweep_plans p;
    bool in_registers;
    auto plan = [&] {
        p = plan_sweep(colour);
        in_registers = rows_in_registers(p, v);
        if (keep) {
            k->plans[colour] = p;
            k->in_registers[colour] = in_registers;
            k->kept[colour] = true;
        }
    };
    if (keep && k->kept[colour]) {
        p = k->plans[colour];
        in_registers = k->in_registers[colour];
    } else {
        plan();
    }
    auto replan_after = [&](int32_t line) {
        check(line, 0, nullptr);
        forget_plans(k);
        plan();
    };
    auto checked = [&](int32_t line) {
        if (event_pending.load(std::memory_order_relaxed) != 0) replan_after(line);
    };
    int32_t j = 1;
    for (;; ++j) {
        const rows_stop stop = in_registers ? planned_rows<W>(p, v, j) : rows_stop{j, stop_point::line_start};
        j = stop.j;
        if (stop.at == stop_point::after_read) {
            replan_after(loop_line + 2);
            continue;
        }
        *v.line_no = static_cast<float>(j);
        if (j > int32_t(sweep_limit)) {
            loop.counter = j;
            return;
        }
        checked(loop_line);
        line_action(p, colour, j);
        checked(loop_line + 1);
        read_action(p, v, j);
        checked(loop_line + 2);
    }
}

using counted_sweep_function = void (*)(const measured_variables& v, statement_check_function check,
                                        loop_control& loop, int32_t loop_line, int32_t colour, kept_plans* k);

[[with_stores_64]] void counted_sweep_64(const measured_variables& v, statement_check_function check,
                                         loop_control& loop, int32_t loop_line, int32_t colour,
                                         kept_plans* k) {
    counted_sweep_with<store_bytes_avx512>(v, check, loop, loop_line, colour, k);
}
[[with_stores_32]] void counted_sweep_32(const measured_variables& v, statement_check_function check,
                                         loop_control& loop, int32_t loop_line, int32_t colour,
                                         kept_plans* k) {
    counted_sweep_with<store_bytes_avx2>(v, check, loop, loop_line, colour, k);
}
void counted_sweep_16(const measured_variables& v, statement_check_function check, loop_control& loop,
                      int32_t loop_line, int32_t colour, kept_plans* k) {
    counted_sweep_with<store_bytes_sse2>(v, check, loop, loop_line, colour, k);
}

counted_sweep_function counted_sweep_for(int32_t store_bytes) {
    if (store_bytes == store_bytes_avx512) return counted_sweep_64;
    if (store_bytes == store_bytes_avx2) return counted_sweep_32;
    return counted_sweep_16;
}

// The form for the widest stores of this processor, chosen when the program starts.
std::atomic<counted_sweep_function> counted_sweep{counted_sweep_for(widest_store_bytes())};

// Statements 10 to 12 (colour 1) or 13 to 15 (colour 0): one sweep over the 120 lines, with the plans
// kept in k (none: made afresh).
void sweep(const measured_variables& v, statement_check_function check, loop_control& loop, int32_t loop_line,
           int32_t colour, kept_plans* k) {
    bool test = loop_start(loop, sweep_limit);
    if (test && counts_whole(v, sweep_limit))
        return counted_sweep.load(std::memory_order_relaxed)(v, check, loop, loop_line, colour, k);
    forget_plans(k);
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

bool force_store_width(int32_t store_bytes) {
    if (!store_width_supported(store_bytes)) return false;
    counted_sweep.store(counted_sweep_for(store_bytes), std::memory_order_relaxed);
    inside_rows.store(inside_rows_for(store_bytes), std::memory_order_relaxed);
    return true;
}

void measured_passes(const measured_variables& v, statement_check_function check) {
    bool test = loop_start(pass_loop, static_cast<double>(*v.pass_count));
    if (test && counts_whole(v, pass_loop.limit)) {
        kept_plans k{};
        int32_t pass = 1;
        for (;; ++pass) {
            *v.pass_no = static_cast<float>(pass);
            if (pass > pass_loop.limit) break;
            if (end_of_statement_checked(check, 9)) forget_plans(&k);
            sweep(v, check, draw_loop, 10, 1, &k);
            sweep(v, check, erase_loop, 13, 0, &k);
        }
        pass_loop.counter = pass;
        return;
    }
    for (;;) {
        if (test && !loop_test(pass_loop, v.pass_no)) break;
        test = true;
        if (event_pending.load(std::memory_order_relaxed) != 0) check(9, 0, nullptr);
        sweep(v, check, draw_loop, 10, 1, nullptr);
        sweep(v, check, erase_loop, 13, 0, nullptr);
        loop_next(pass_loop, v.pass_no);
    }
}

} // namespace zantrel
