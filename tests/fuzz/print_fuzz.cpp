// Fuzz target for the print engine and glyph rendering: on a screen mode or off-screen image chosen by
// the input, with random text windows, cursor places, colours, glyph modes and fonts, prints random bytes
// (control codes, tabs and line ends included) through the print statement's calls, and checks after
// every step that the cursor stays on the surface and in its window, that rows outside the window and
// memory outside the store are untouched, and at the end that the direct glyph writes match the
// pixel-by-pixel path. Clears in between (a held wrap must not outlive them) and pages picked by number,
// up to the last 32-bit one, whose critical "Out of memory" box is caught instead of ending the process.
#include "core/flags.h"
#include "core/low_memory.h"
#include "draw/plain_path.h"
#include "platform/message_box.h"
#include "strings/strings.h"
#include "surfaces/clear_screen.h"
#include "surfaces/fonts.h"
#include "surfaces/palettes.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"
#include "text/cell_metrics.h"
#include "text/print.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zantrel;

namespace {

constexpr size_t max_steps = 200;
constexpr size_t guard_bytes = 65536; // emulated memory compared around a store after every step

// Fonts without built-in metrics: one that takes four bytes per character code, one proportional.
constexpr int32_t full_code_font = 40;
constexpr int32_t proportional_font = 41;

// A critical error's box, thrown where the process would end, with its caption and text.
struct critical_box : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const char* what, size_t step, const std::string& detail = "") {
    const surface& d = *registry.destination;
    std::fprintf(
        stderr,
        "print_fuzz: %s at step %zu %s\n  surface %dx%d mode %d text %d font %d window %d..%d cursor "
        "col %d row %d wrap %d\n",
        what, step, detail.c_str(), d.width, d.height, d.mode_number, d.is_text, d.font, d.text_top,
        d.text_bottom, d.cursor_col, d.cursor_row, d.wrap_pending);
    std::abort();
}

void start_up() {
    flags_reset();
    production_pause = production_pause_state::off;
    strings_init();
    font_metrics_init();
    surface_registry_init();
    palettes_init();
    fonts_init();
    default_screen_init();
    font_options_table[full_code_font] = 32;
    font_height_table[full_code_font] = 12;
    font_options_table[proportional_font] = 0;
}

// What a step leaves behind that the next input must not inherit.
size_t store_bytes(const surface& s) {
    return size_t(s.width) * s.height * (s.is_text ? 2 : s.pixel_bytes);
}

bool in_low_memory(const surface& s) {
    const auto* p = static_cast<const uint8_t*>(s.pixels);
    return p >= low_memory && p < low_memory + low_memory_size;
}

// The first and last byte offsets of text rows first..last (clamped to the store) of surface s.
std::pair<size_t, size_t> row_bytes(const surface& s, int32_t first, int32_t last) {
    const size_t line = size_t(s.width) * (s.is_text ? 2 : s.pixel_bytes);
    const int32_t fh = s.is_text ? 1 : cell_height(s);
    const int64_t begin = std::clamp<int64_t>(int64_t(first - 1) * fh, 0, s.height);
    const int64_t end = std::clamp<int64_t>(int64_t(last) * fh, 0, s.height);
    return {size_t(begin) * line, size_t(std::max(begin, end)) * line};
}

// Every pass starts on a screen built afresh, so that a pass depends on its input alone: the plain pass
// sees what the fast pass saw, and a reproducer reproduces on its own. Switching to another mode first
// forces the rebuild (a mode that is already on is only re-selected) and drops far pages; mode 0 is
// rebuilt anyway, since its size is always given.
void fresh_screen(int32_t mode) {
    set_screen_mode(mode == 13 ? 12 : 13, 0, 0, 0, 0, 1);
    if (pending_error.load() != 0 || registry.page_count > 8) {
        std::fprintf(stderr, "print_fuzz: far pages outlived a mode change\n");
        std::abort();
    }
}

// The end state of one pass; the store copy lives in a buffer of the pass that is kept across runs.
struct outcome {
    std::vector<uint8_t>* store;
    int32_t cursor_col, cursor_row, top, bottom, wrap;
};

class session {
  public:
    session(const uint8_t* data, size_t size, bool plain) : in_(data, size), plain_(plain) {}

    outcome run() {
        force_plain_drawing(plain_);
        choose_surface();
        while (in_.remaining_bytes() > 0 && step_ < max_steps) {
            ++step_;
            const int op = in_.ConsumeIntegralInRange<int>(0, 21);
            if (trace_) std::fprintf(stderr, "%s pass, step %zu: %d\n", plain_ ? "plain" : "fast", step_, op);
            step(op);
        }
        surface& d = *registry.destination;
        check_low_memory(0, low_memory_size);
        static std::vector<uint8_t> stores[2];
        std::vector<uint8_t>& store = stores[plain_ ? 1 : 0];
        store.resize(store_bytes(d));
        std::memcpy(store.data(), d.pixels, store.size());
        outcome o{&store, d.cursor_col, d.cursor_row, d.text_top, d.text_bottom, d.wrap_pending};
        if (image_ != 0) {
            image_free(image_, 1);
            select_destination(0);
        }
        force_plain_drawing(false);
        control_chars_off.store(0);
        flags_reset();
        return o;
    }

  private:
    // ----- the surface -----

    void choose_surface() {
        flags_reset();
        control_chars_off.store(0);
        raw_print.store(0);
        select_destination(0);
        const int kind = in_.ConsumeIntegralInRange<int>(0, 4);
        if (kind <= 2) {
            static const int32_t modes[] = {0, 0, 1, 2, 2, 7, 8, 9, 10, 11, 12, 13};
            const int32_t mode = modes[in_.ConsumeIntegralInRange<size_t>(0, std::size(modes) - 1)];
            fresh_screen(mode);
            if (mode == 0) {
                pending_columns = in_.ConsumeBool() ? 80 : 40;
                static const int32_t rows[] = {25, 43, 50};
                pending_rows = rows[in_.ConsumeIntegralInRange<size_t>(0, 2)];
            }
            // Mostly page 0, now and then another page of the mode as the active page.
            const int32_t page =
                in_.ConsumeIntegralInRange<int>(0, 3) == 0 ? in_.ConsumeIntegralInRange<int32_t>(1, 7) : 0;
            set_screen_mode(mode, 0, page, 0, 0, 1 | 4 | 8);
            if (pending_error.load() != 0) fail("set_screen_mode failed", 0);
        } else {
            fresh_screen(0);
            static const int32_t modes[] = {0, 1, 2, 7, 9, 11, 12, 13, 256, 32, 32};
            const int32_t mode = modes[in_.ConsumeIntegralInRange<size_t>(0, std::size(modes) - 1)];
            const bool tiny = in_.ConsumeIntegralInRange<int>(0, 3) == 0;
            const int32_t width = tiny ? in_.ConsumeIntegralInRange<int32_t>(1, 20)
                                       : in_.ConsumeIntegralInRange<int32_t>(1, mode == 0 ? 132 : 400);
            const int32_t height = tiny ? in_.ConsumeIntegralInRange<int32_t>(1, 20)
                                        : in_.ConsumeIntegralInRange<int32_t>(1, mode == 0 ? 60 : 300);
            image_ = image_new(width, height, mode, 1);
            if (image_ >= -1) fail("image_new failed", 0);
            select_destination(image_);
        }
        surface& d = *registry.destination;
        // A deterministic start that is not blank, so that scrolling moves something visible.
        const uint8_t pattern = in_.ConsumeIntegral<uint8_t>();
        auto* bytes = static_cast<uint8_t*>(d.pixels);
        const size_t line = store_bytes(d) / d.height;
        for (int32_t y = 0; y < d.height; ++y)
            std::memset(bytes + y * line, uint8_t(pattern + y * 7), line);
        std::memcpy(low_snapshot_, low_memory, low_memory_size);
        inside_ = cursor_inside(d);
        check_cursor("after the set-up");
    }

    // ----- the steps -----

    std::string printable_bytes(size_t most) {
        std::string t = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange<size_t>(0, most));
        // The bell pauses for a quarter of a second: kept out so that a run stays fast.
        for (auto& c : t)
            if (c == 7) c = 8;
        return t;
    }

    std::string some_text() {
        switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            // A long run of one byte, to wrap and scroll many times.
            const size_t n = in_.ConsumeIntegralInRange<size_t>(0, 3000);
            const char c = char(in_.ConsumeIntegral<uint8_t>());
            return std::string(n, c == 7 ? 'x' : c);
        }
        case 1: {
            // Exactly the rest of the line, where the held wrap lives.
            const surface& d = *registry.destination;
            const int32_t columns = text_columns(d);
            const int32_t n =
                std::max(0, columns - d.cursor_col + 1) + in_.ConsumeIntegralInRange<int32_t>(-1, 1);
            return std::string(size_t(std::max(0, n)), 'w');
        }
        default:
            return printable_bytes(64);
        }
    }

    void step(int op) {
        surface& d = *registry.destination;
        switch (op) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::string t = some_text();
            return printing([&] { print(t, in_.ConsumeBool()); }, t);
        }
        case 4: {
            // A print statement of several pieces: fit, print, and the line end at its end.
            std::string all;
            std::vector<std::string> pieces;
            const int n = in_.ConsumeIntegralInRange<int>(1, 4);
            for (int k = 0; k < n; ++k) {
                pieces.push_back(printable_bytes(24));
                all += pieces.back();
            }
            const bool line_end = in_.ConsumeBool();
            return printing(
                [&] {
                    for (const auto& p : pieces) {
                        fit(p);
                        print(p, false);
                    }
                    if (line_end) print_string(permanent_empty_string(), true);
                },
                all);
        }
        case 5:
        case 6: {
            const int n = in_.ConsumeIntegralInRange<int>(1, 8);
            return printing(
                [&] {
                    for (int k = 0; k < n; ++k)
                        print_zone();
                },
                "");
        }
        case 7:
            return printing([] { print_newline(); }, "");
        case 8:
            return text_window();
        case 9:
            return locate();
        case 10:
            d.fg_colour = colour();
            d.bg_colour = colour();
            return;
        case 11:
            d.glyph_mode = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint8_t>(1, 3)
                                             : in_.ConsumeIntegral<uint8_t>();
            return;
        case 12:
            control_chars_off.store(in_.ConsumeBool() ? 1 : 0);
            return;
        case 13:
            return font();
        case 14:
            return while_an_error_is_pending();
        case 15:
            d.blend_off = in_.ConsumeBool();
            return;
        case 20:
            return clearing();
        case 21:
            return page_by_number();
        default: {
            const std::string t = printable_bytes(200);
            return printing([&] { print(t, in_.ConsumeBool()); }, t);
        }
        }
    }

    uint32_t colour() {
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return in_.ConsumeIntegral<uint32_t>();
        case 1:
            return 0xFF000000u | in_.ConsumeIntegral<uint32_t>();
        default:
            return in_.ConsumeIntegralInRange<uint32_t>(0, 31);
        }
    }

    static void print(const std::string& t, bool line_end) {
        rt_string s{};
        s.data = reinterpret_cast<uint8_t*>(const_cast<char*>(t.data()));
        s.length = int32_t(t.size());
        print_string(&s, line_end);
    }

    static void fit(const std::string& t) {
        rt_string s{};
        s.data = reinterpret_cast<uint8_t*>(const_cast<char*>(t.data()));
        s.length = int32_t(t.size());
        print_fit(&s);
    }

    // Runs one printing step and checks what it may and may not touch.
    template <typename action> void printing(action act, const std::string& text) {
        surface& d = *registry.destination;
        const bool clears = control_chars_off.load() == 0 && text.find('\x0C') != std::string::npos;
        const bool was_inside = inside_;
        const size_t size = store_bytes(d);
        uint8_t* const before = store_before(size);
        const bool compare_rows = was_inside && !clears;
        if (compare_rows) std::memcpy(before, d.pixels, size);
        const int32_t top = d.text_top, bottom = d.text_bottom;
        act();
        check_cursor("after printing");
        inside_ = cursor_inside(d);
        if (was_inside && !inside_) fail("printing took the cursor out of its window", step_);
        if (d.text_top != top || d.text_bottom != bottom) fail("printing changed the text window", step_);
        if (compare_rows) {
            // Rows above and below the window (and pixel rows under the last whole text row) stay.
            const auto* now = static_cast<const uint8_t*>(d.pixels);
            const auto above = row_bytes(d, 1, top - 1);
            const auto window = row_bytes(d, top, bottom);
            if (std::memcmp(now, before, above.second) != 0) fail("a row above the window changed", step_);
            const size_t below = std::max(above.second, window.second);
            if (std::memcmp(now + below, before + below, size - below) != 0)
                fail("a row below the window changed", step_);
        }
        check_low_memory_near(d);
    }

    void text_window() {
        surface& d = *registry.destination;
        const int32_t rows = text_rows(d);
        const bool given = in_.ConsumeIntegralInRange<int>(0, 5) != 0;
        const int32_t top = in_.ConsumeIntegralInRange<int32_t>(-1, rows + 1);
        const int32_t bottom = in_.ConsumeIntegralInRange<int32_t>(-1, rows + 1);
        const surface old = d;
        set_text_window(top, bottom, given);
        const bool bad = given && (top <= 0 || top > rows || bottom < top || bottom > rows);
        if (bad) {
            if (pending_error.load() != 5) fail("a bad text window raised no error 5", step_);
            if (d.text_top != old.text_top || d.text_bottom != old.text_bottom ||
                d.cursor_col != old.cursor_col || d.cursor_row != old.cursor_row ||
                d.wrap_pending != old.wrap_pending)
                fail("a bad text window changed the surface", step_);
            flags_reset();
        } else {
            if (pending_error.load() != 0) fail("a good text window raised an error", step_);
            const int32_t want_top = given ? top : 1;
            const int32_t want_bottom = given ? bottom : std::max(rows, 1);
            if (d.text_top != want_top || d.text_bottom != want_bottom || d.cursor_row != want_top ||
                d.cursor_col != 1 || d.wrap_pending != 0)
                fail("the text window was not set", step_);
        }
        check_cursor("after setting the text window");
        inside_ = cursor_inside(d);
    }

    // The cursor placed anywhere on the surface, as a locate statement would.
    void locate() {
        surface& d = *registry.destination;
        const int32_t columns = std::max(text_columns(d), 1);
        const int32_t rows = std::max(text_rows(d), 1);
        d.cursor_col = int16_t(in_.ConsumeIntegralInRange<int32_t>(1, columns));
        if (in_.ConsumeIntegralInRange<int>(0, 3) == 0)
            d.cursor_row = int16_t(in_.ConsumeIntegralInRange<int32_t>(1, rows));
        else
            d.cursor_row =
                int16_t(in_.ConsumeIntegralInRange<int32_t>(d.text_top, std::max(d.text_top, d.text_bottom)));
        d.wrap_pending = 0;
        check_cursor("after locate");
        inside_ = cursor_inside(d);
    }

    void font() {
        surface& d = *registry.destination;
        // Loaded fonts (no built-in metrics) only ever go on graphics surfaces.
        static const int32_t fonts[] = {8, 14, 16, 9, 15, 17, 8, 14, 16, full_code_font, proportional_font,
                                        0};
        const size_t choices = d.is_text ? 9 : std::size(fonts);
        surface_set_font(fonts[in_.ConsumeIntegralInRange<size_t>(0, choices - 1)], &d);
        // The font change homes the cursor but leaves a held wrap set; a font statement drops it.
        d.wrap_pending = 0;
        check_cursor("after a font change");
        inside_ = cursor_inside(d);
    }

    // A clear with any method and colour: a good one homes the cursor to the window's top and drops a
    // held wrap, so that the next text starts there; a refused one changes nothing.
    void clearing() {
        surface& d = *registry.destination;
        const int32_t method = in_.ConsumeIntegralInRange<int32_t>(-1, 3);
        const uint32_t value = colour();
        const int32_t passed = in_.ConsumeIntegralInRange<int32_t>(0, 3);
        const surface old = d;
        if (trace_ && old.wrap_pending) std::fprintf(stderr, "  clear with a held wrap\n");
        const bool bad = ((passed & 2) && d.pixel_bytes != 4 && value > d.colour_mask) ||
                         ((passed & 1) && (method < 0 || method > 2));
        clear_screen(method, int32_t(value), passed);
        if (bad) {
            if (pending_error.load() != 5) fail("a bad clear raised no error 5", step_);
            if (d.cursor_col != old.cursor_col || d.cursor_row != old.cursor_row ||
                d.wrap_pending != old.wrap_pending)
                fail("a refused clear moved the cursor", step_);
            flags_reset();
            return;
        }
        if (pending_error.load() != 0) fail("a good clear raised an error", step_);
        if (d.cursor_row != d.text_top || d.cursor_col != 1 || d.wrap_pending != 0)
            fail("a clear left the cursor away from the window's top or a wrap held", step_);
        check_cursor("after a clear");
        inside_ = cursor_inside(d);
        check_low_memory_near(d);
        // One character that is no control code lands where the cursor stands (a proportional glyph
        // wider than the surface would start a new line first).
        print("Q", false);
        if (d.cursor_row != d.text_top && (d.is_text || cell_width(d) != 0))
            fail("the first text after a clear is not on the window's top", step_);
        check_cursor("after the first text after a clear");
        inside_ = cursor_inside(d);
    }

    // A page named by number as the source, or as the active or visual page or the destination or the
    // owner of a palette entry when it is the highest page of all. Far pages grow the page table; the
    // highest one would need a table longer than a 32-bit count, which is the critical "Out of memory"
    // of the registry (#2), raised before anything changes.
    void page_by_number() {
        const int kind = in_.ConsumeIntegralInRange<int>(0, 3);
        if (kind != 0) {
            const int32_t page = kind == 1 ? in_.ConsumeIntegralInRange<int32_t>(0, 7)
                                           : in_.ConsumeIntegralInRange<int32_t>(8, 1 << 16);
            select_source(page);
            if (pending_error.load() != 0) fail("selecting a page as the source failed", step_);
            if (registry.source_index != registry.page_table[page])
                fail("the source is not the page selected", step_);
            if (surface_at(registry.source_index)->mode_number !=
                surface_at(registry.page_table[0])->mode_number)
                fail("a page of another mode", step_);
            select_source(-registry.destination_index);
            return;
        }
        const int32_t destination = registry.destination_index;
        const int32_t source = registry.source_index;
        const int32_t shown = registry.display_index.load();
        const int32_t pages = registry.page_count;
        const surface& d = *registry.destination;
        const surface old = d;
        const int call = in_.ConsumeIntegralInRange<int>(0, 4);
        if (trace_) std::fprintf(stderr, "  the highest page, call %d\n", call);
        try {
            switch (call) {
            case 0:
                set_screen_mode(0, 0, INT32_MAX, 0, 0, 4);
                break;
            case 1:
                set_screen_mode(0, 0, 0, INT32_MAX, 0, 8);
                break;
            case 2:
                select_destination(INT32_MAX);
                break;
            case 3:
                select_source(INT32_MAX);
                break;
            default:
                palette_entry_set(1, 0, INT32_MAX, 1);
                break;
            }
            fail("the highest page number was taken", step_, std::to_string(call));
        } catch (const critical_box& box) {
            if (std::string(box.what()) != "Critical Error #2|Out of memory")
                fail("the wrong box for the highest page number", step_, box.what());
        }
        if (registry.destination_index != destination || registry.source_index != source ||
            registry.display_index.load() != shown || registry.page_count != pages ||
            d.cursor_col != old.cursor_col || d.cursor_row != old.cursor_row || d.text_top != old.text_top ||
            d.text_bottom != old.text_bottom || d.wrap_pending != old.wrap_pending ||
            d.fg_colour != old.fg_colour || d.bg_colour != old.bg_colour || d.pixels != old.pixels)
            fail("the highest page number changed the screen", step_, std::to_string(call));
        flags_reset();
    }

    // Nothing prints, moves or changes while an error is pending.    // Nothing prints, moves or changes
    // while an error is pending.
    void while_an_error_is_pending() {
        surface& d = *registry.destination;
        const surface old = d;
        const size_t size = store_bytes(d);
        uint8_t* const before = store_before(size);
        std::memcpy(before, d.pixels, size);
        pending_error.store(in_.ConsumeIntegralInRange<uint32_t>(1, 300));
        const std::string t = printable_bytes(40);
        print(t, true);
        print_zone();
        set_text_window(1, 1, true);
        if (std::memcmp(d.pixels, before, size) != 0) fail("printed while an error was pending", step_);
        if (d.cursor_col != old.cursor_col || d.cursor_row != old.cursor_row || d.text_top != old.text_top ||
            d.text_bottom != old.text_bottom || d.wrap_pending != old.wrap_pending)
            fail("the cursor moved while an error was pending", step_);
        flags_reset();
    }

    // ----- checks -----

    static bool cursor_inside(const surface& d) {
        return d.cursor_row >= d.text_top && d.cursor_row <= d.text_bottom;
    }

    void check_cursor(const char* when) {
        const surface& d = *registry.destination;
        const int32_t columns = std::max(text_columns(d), 1);
        const int32_t rows = std::max(text_rows(d), 1);
        if (d.cursor_col < 1 || d.cursor_col > columns) fail("cursor column off the surface", step_, when);
        if (d.cursor_row < 1 || d.cursor_row > rows) fail("cursor row off the surface", step_, when);
        if (d.text_top < 1 || d.text_top > d.text_bottom || d.text_bottom > rows)
            fail("text window off the surface", step_, when);
        if (d.wrap_pending > 1) fail("unknown held-wrap state", step_, when);
        if (d.wrap_pending && cell_width(d) != 0) {
            const int32_t last = d.is_text ? d.width : std::max(d.width / cell_width(d), 1);
            if (d.cursor_col != last) fail("a held wrap away from the last column", step_, when);
        }
    }

    // The emulated memory around a store that lives in it (text pages, the mode 13 page) is untouched.
    void check_low_memory_near(const surface& d) {
        if (!in_low_memory(d)) return;
        const size_t begin = size_t(static_cast<const uint8_t*>(d.pixels) - low_memory);
        check_low_memory(begin > guard_bytes ? begin - guard_bytes : 0,
                         std::min(low_memory_size, begin + store_bytes(d) + guard_bytes));
    }

    void check_low_memory(size_t from, size_t to) {
        const surface& d = *registry.destination;
        size_t begin = low_memory_size, end = low_memory_size;
        if (in_low_memory(d)) {
            begin = size_t(static_cast<const uint8_t*>(d.pixels) - low_memory);
            end = begin + store_bytes(d);
        }
        auto compare = [&](size_t a, size_t b) {
            if (a < b && std::memcmp(low_memory + a, low_snapshot_ + a, b - a) != 0) {
                size_t at = a;
                while (low_memory[at] == low_snapshot_[at])
                    ++at;
                char where[64];
                std::snprintf(where, sizeof where, "at 0x%zx (store 0x%zx..0x%zx)", at, begin, end);
                fail("emulated memory outside the store changed", step_, where);
            }
        };
        compare(from, std::min(to, begin));
        compare(std::max(from, end), to);
    }

    // A copy of the store before a step, in one buffer kept across runs: large allocations are slow.
    static uint8_t* store_before(size_t size) {
        static std::vector<uint8_t> buffer;
        if (buffer.size() < size) buffer.resize(size);
        return buffer.data();
    }

    static inline uint8_t low_snapshot_[low_memory_size];
    FuzzedDataProvider in_;
    const bool trace_ = std::getenv("ZANTREL_FUZZ_TRACE") != nullptr; // steps on stderr
    const bool plain_;
    size_t step_ = 0;
    int32_t image_ = 0;
    bool inside_ = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (start_up(),
                               platform::set_message_box_backend(
                                   [](const std::string& text, const std::string& caption,
                                      uint32_t) -> int32_t { throw critical_box(caption + "|" + text); }),
                               true);
    (void)ready;
    // The same program twice: with the direct glyph writes and through the pixel-by-pixel path.
    const outcome fast = session(data, size, false).run();
    const outcome plain = session(data, size, true).run();
    if (*fast.store != *plain.store) {
        size_t at = 0;
        while (at < fast.store->size() && (*fast.store)[at] == (*plain.store)[at])
            ++at;
        std::fprintf(stderr, "print_fuzz: the direct glyph writes differ from the pixel path at byte %zu\n",
                     at);
        std::abort();
    }
    if (fast.cursor_col != plain.cursor_col || fast.cursor_row != plain.cursor_row ||
        fast.wrap != plain.wrap || fast.top != plain.top || fast.bottom != plain.bottom) {
        std::fprintf(stderr, "print_fuzz: the cursor differs between the two paths\n");
        std::abort();
    }
    return 0;
}
