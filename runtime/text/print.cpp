// Module text (floor 5) -- text output on the destination surface.
//   Owns:  the print engine (cursor, control codes, wrapping, scrolling) and glyph rendering.
//   Runs:  on the program thread.
//   Touches: draw and below.
//
// The print engine: interprets control bytes, draws every other byte at the cursor, wraps at the right
// edge (holding the wrap when a print ends exactly there), starts new lines and scrolls the text window.
#include "text/print.h"

#include "core/errors.h"
#include "core/flags.h"
#include "platform/sleep.h"
#include "strings/strings.h"
#include "surfaces/clear_screen.h"
#include "surfaces/fonts.h"
#include "surfaces/surface.h"
#include "text/cell_metrics.h"
#include "text/glyphs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zantrel {

std::atomic<uint8_t> control_chars_off{0};
std::atomic<uint8_t> raw_print{0};

namespace {

constexpr int32_t zone_columns = 14;
constexpr int32_t zone_pixels = 112; // zone width with a proportional font
constexpr int32_t tab_pixels = 64;   // tab stop spacing with a proportional font
constexpr uint32_t bell_pause_ms = 250;
constexpr int32_t full_codes_option = 32; // font_options bit: four bytes form one character code

int32_t string_length(const rt_string* s) {
    return s != nullptr && s->length > 0 ? s->length : 0;
}

bool has_full_codes(const surface& d) {
    return d.font >= 0 && d.font < font_table_size && (font_options_table[d.font] & full_codes_option) != 0;
}

// Blank cell of the row that scrolling brings in on a text surface.
uint16_t scroll_blank_cell(const surface& d) {
    const uint32_t attribute = (d.fg_colour & 15) + 16 * (d.bg_colour & 7) + 8 * (d.fg_colour & 16);
    return static_cast<uint16_t>(0x20 | (attribute & 0xFF) << 8);
}

// Moves the window's rows below its first one up by one text row and blanks its last row.
void scroll_window(surface& d) {
    const int32_t top = std::max<int32_t>(d.text_top, 1);
    const int32_t bottom = d.text_bottom;
    if (bottom < top) return;
    if (d.is_text) {
        if (bottom > d.height) return;
        uint16_t* cells = static_cast<uint16_t*>(d.pixels);
        const std::size_t width = d.width;
        uint16_t* first = cells + static_cast<std::size_t>(top - 1) * width;
        std::memmove(first, first + width, static_cast<std::size_t>(bottom - top) * width * sizeof(uint16_t));
        std::fill_n(cells + static_cast<std::size_t>(bottom - 1) * width, width, scroll_blank_cell(d));
        return;
    }
    const int32_t fh = cell_height(d);
    const int32_t height = d.height;
    const std::size_t row_bytes = static_cast<std::size_t>(d.width) * d.pixel_bytes;
    uint8_t* pixels = static_cast<uint8_t*>(d.pixels);
    // Only surfaces shorter than the window's last text row need the clamps; on every other surface the
    // move covers exactly (bottom - top) text rows and the blank exactly one.
    const int32_t dest_row = (top - 1) * fh;
    const int32_t moved_rows = std::min((bottom - top) * fh, height - (dest_row + fh));
    if (moved_rows > 0)
        std::memmove(pixels + dest_row * row_bytes, pixels + (dest_row + fh) * row_bytes,
                     moved_rows * row_bytes);
    const int32_t blank_begin = (bottom - 1) * fh;
    const int32_t blank_end = std::min(bottom * fh, height);
    if (blank_end <= blank_begin) return;
    uint8_t* blank = pixels + blank_begin * row_bytes;
    const std::size_t blank_bytes = (blank_end - blank_begin) * row_bytes;
    if (d.pixel_bytes == 4) {
        std::fill_n(reinterpret_cast<uint32_t*>(blank), blank_bytes / 4, d.bg_colour);
    } else {
        // Masked like every other index written into a 1-byte surface.
        std::memset(blank, static_cast<int>(d.bg_colour & d.colour_mask & 0xFF), blank_bytes);
    }
}

void newline(surface& d) {
    if (d.is_console) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    d.cursor_row = static_cast<int16_t>(d.cursor_row + 1);
    d.cursor_col = 1;
    if (d.cursor_row <= d.text_bottom) return;
    scroll_window(d);
    d.cursor_row = d.text_bottom;
}

// A surface standing for a console window sends its text to standard output.
void print_to_console(const rt_string* s, bool line_end) {
    const int32_t length = string_length(s);
    if (length > 0) std::fwrite(s->data, 1, static_cast<std::size_t>(length), stdout);
    if (line_end) std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Proportional font: on to the next multiple of 64 pixels, painting the skipped pixels in the background.
void proportional_tab(surface& d) {
    const int32_t x = d.cursor_col - 1;
    const int32_t next = (x / tab_pixels + 1) * tab_pixels;
    if (next >= d.width) {
        newline(d);
        return;
    }
    const int32_t fh = cell_height(d);
    const int32_t y0 = (d.cursor_row - 1) * fh;
    const int32_t y1 = std::min(y0 + fh, static_cast<int32_t>(d.height));
    const std::size_t row_bytes = static_cast<std::size_t>(d.width) * d.pixel_bytes;
    for (int32_t y = std::max(y0, 0); y < y1; ++y) {
        uint8_t* row = static_cast<uint8_t*>(d.pixels) + y * row_bytes;
        if (d.pixel_bytes == 4)
            std::fill_n(reinterpret_cast<uint32_t*>(row) + x, next - x, d.bg_colour);
        else
            std::memset(row + x, static_cast<int>(d.bg_colour & d.colour_mask & 0xFF), next - x);
    }
    d.cursor_col = static_cast<int16_t>(next + 1);
}

void cursor_right(surface& d) {
    const int32_t columns = text_columns(d);
    if (d.cursor_row < d.text_bottom || d.cursor_col < columns) {
        d.cursor_col = static_cast<int16_t>(d.cursor_col + 1);
        if (d.cursor_col > columns) {
            d.cursor_col = 1;
            d.cursor_row = static_cast<int16_t>(d.cursor_row + 1);
        }
    }
}

void cursor_left(surface& d) {
    // Row 1 is guarded too: a cursor placed above the window must not step onto row 0.
    const bool at_start = d.cursor_col == 1 &&
                          (d.cursor_row == d.text_top || d.cursor_row > d.text_bottom || d.cursor_row <= 1);
    if (at_start) return;
    d.cursor_col = static_cast<int16_t>(d.cursor_col - 1);
    if (d.cursor_col == 0) {
        // A surface narrower than one character still has its one (clipped) column.
        d.cursor_col = static_cast<int16_t>(std::max(text_columns(d), 1));
        d.cursor_row = static_cast<int16_t>(d.cursor_row - 1);
    }
}

// Carries out a treated control code other than tab; false when the code is drawn as a glyph instead.
bool control_code(surface& d, int32_t c) {
    switch (c) {
    case 7:
        platform::sleep_ms(bell_pause_ms);
        return true;
    case 10:
    case 13:
        newline(d);
        return true;
    case 11:
        d.cursor_col = 1;
        d.cursor_row = d.text_top;
        return true;
    case 12:
        clear_screen(0, 0, 0);
        return true;
    case 28:
        cursor_right(d);
        return true;
    case 29:
        cursor_left(d);
        return true;
    case 30:
        if (d.text_top < d.cursor_row && d.cursor_row <= d.text_bottom)
            d.cursor_row = static_cast<int16_t>(d.cursor_row - 1);
        return true;
    case 31:
        if (d.text_top <= d.cursor_row && d.cursor_row < d.text_bottom)
            d.cursor_row = static_cast<int16_t>(d.cursor_row + 1);
        return true;
    default:
        return false;
    }
}

// A held wrap is resolved by what comes next: text goes to a new line; a bare line end stands for it.
void settle_held_wrap(surface& d, int32_t length, bool line_end) {
    if (!d.wrap_pending) return;
    if (length > 0) {
        d.wrap_pending = 0;
        newline(d);
    } else if (line_end) {
        d.wrap_pending = 0; // the line end below stands for the held one too
    }
}

// The character at byte i: one byte, or with full codes up to four little-endian bytes of what is left.
int32_t character_at(const uint8_t* bytes, int32_t i, int32_t length, bool full_codes) {
    if (!full_codes) return bytes[i];
    uint32_t code = 0;
    for (int32_t b = std::min(3, length - 1 - i); b >= 0; --b)
        code = code << 8 | bytes[i + b];
    return static_cast<int32_t>(code);
}

// Draws c at the cursor and moves it on. A full line either holds the wrap (hold_wrap: the last
// character of a print without line end) or goes on to the next line; true when it did the latter.
bool put_character(surface& d, int32_t c, bool fixed, int32_t w, bool hold_wrap) {
    if (!fixed) {
        const int32_t advance = glyph_advance(d, c);
        if (d.cursor_col + advance > d.width) newline(d);
        draw_glyph(d, c);
        d.cursor_col = static_cast<int16_t>(d.cursor_col + advance);
    } else {
        draw_glyph(d, c);
        d.cursor_col = static_cast<int16_t>(d.cursor_col + 1);
    }
    const bool full = d.mode_number != 0 ? (d.cursor_col - 1) * w > d.width - w : d.cursor_col > d.width;
    if (!full) return false;
    if (hold_wrap) {
        // The cursor stays on the last column until more text arrives. Surfaces narrower than one
        // character still keep it on column 1.
        const int32_t last_column = d.is_text ? d.width : d.width / w;
        d.cursor_col = static_cast<int16_t>(std::max(last_column, 1));
        d.wrap_pending = 1;
        return false;
    }
    newline(d);
    return true;
}

// A tab with a fixed-width font: spaces up to the next stop, every 8 columns. A held wrap ends it, since
// the cursor no longer moves, and so does a line end on short lines, whose next stop would never come.
bool put_fixed_tab(surface& d, int32_t w, bool hold_wrap, bool short_lines) {
    for (;;) {
        const bool before_stop = d.cursor_col % 8 != 0;
        const bool line_ended = put_character(d, 32, true, w, hold_wrap);
        if (!before_stop || d.wrap_pending || (line_ended && short_lines)) return line_ended;
    }
}

} // namespace

void print_string(const rt_string* s, bool line_end) {
    if (error_pending()) return;
    surface& d = *registry.destination;
    if (d.is_console) {
        print_to_console(s, line_end);
        return;
    }
    const int32_t length = string_length(s);
    settle_held_wrap(d, length, line_end);

    const bool treat_controls = control_chars_off.load(std::memory_order_relaxed) == 0 &&
                                raw_print.load(std::memory_order_relaxed) == 0;
    const int32_t fw = cell_width(d);
    const bool fixed = fw != 0;
    // Lines shorter than 8 columns hold no tab stop after column 1.
    const bool short_lines = text_columns(d) < 8;
    const int32_t w = fixed ? fw : 1;
    const bool full_codes = has_full_codes(d);
    const int32_t step = full_codes ? 4 : 1;
    const uint8_t* bytes = length > 0 ? s->data : nullptr;
    bool line_ended = false;

    for (int32_t i = 0; i < length; i += step) {
        const int32_t c = character_at(bytes, i, length, full_codes);
        const bool hold_wrap = i + step >= length && !line_end;
        line_ended = false;
        if (treat_controls) {
            if (c == 9) {
                if (fixed)
                    line_ended = put_fixed_tab(d, w, hold_wrap, short_lines);
                else
                    proportional_tab(d);
                continue;
            }
            if (control_code(d, c)) continue;
        }
        line_ended = put_character(d, c, fixed, w, hold_wrap);
    }

    if (line_end && !line_ended) newline(d);
}

void print_newline() {
    // The line end also stands for a held wrap, which would otherwise add a second, empty line.
    surface& d = *registry.destination;
    d.wrap_pending = 0;
    newline(d);
}

int32_t text_pixel_width(const rt_string* s) {
    const surface& d = *registry.destination;
    const int32_t length = string_length(s);
    if (d.is_text || length == 0) return length;
    const int32_t fw = cell_width(d);
    if (fw != 0) {
        const int64_t pixels = static_cast<int64_t>(length) * fw;
        return static_cast<int32_t>(std::min<int64_t>(pixels, std::numeric_limits<int32_t>::max()));
    }
    // Proportional fonts are measured by their advances (no rasteriser draws them here).
    int64_t pixels = 0;
    for (int32_t i = 0; i < length; ++i)
        pixels += glyph_advance(d, s->data[i]);
    return static_cast<int32_t>(std::min<int64_t>(pixels, std::numeric_limits<int32_t>::max()));
}

void print_fit(const rt_string* s) {
    surface& d = *registry.destination;
    if (d.wrap_pending || d.cursor_col == 1) return;
    if (d.is_text) {
        if (static_cast<int64_t>(d.cursor_col) + string_length(s) - 1 > d.width) newline(d);
        return;
    }
    const int32_t fw = cell_width(d);
    const int32_t w = fw != 0 ? fw : 1;
    if (static_cast<int64_t>(d.cursor_col - 1) * w + text_pixel_width(s) > d.width) newline(d);
}

void print_zone() {
    // print_string does nothing while an error is pending, so the loop below would never end.
    if (error_pending()) return;
    surface& d = *registry.destination;
    if (d.wrap_pending) {
        newline(d);
        d.wrap_pending = 0;
        return;
    }
    rt_string fallback_space{};
    uint8_t space_byte = ' ';
    const rt_string* space = permanent_space_string();
    if (space == nullptr) {
        fallback_space.data = &space_byte;
        fallback_space.length = 1;
        space = &fallback_space;
    }
    if (d.is_text || cell_width(d) != 0) {
        const int32_t columns = text_columns(d);
        do {
            print_string(space, false);
            if (d.cursor_col == 1) return;
            if ((d.cursor_col - 1) % zone_columns == 0 && d.cursor_col <= columns - 13) return;
        } while (d.cursor_col < columns);
        return;
    }
    const int32_t advance = glyph_advance(d, ' ');
    do {
        const int32_t before = d.cursor_col;
        print_string(space, false);
        if (d.cursor_col == 1 || (d.cursor_col - 1) % zone_pixels == 0) return;
        // A space that went to a new line (or held the wrap) ends the zone: on a line narrower than a
        // zone the next stop would never come.
        if (d.cursor_col != before + advance) return;
    } while (d.cursor_col < d.width);
}

void set_text_window(int32_t top, int32_t bottom, bool given) {
    if (error_pending()) return;
    surface& d = *registry.destination;
    const int32_t rows = text_rows(d);
    if (given) {
        if (top <= 0 || top > rows || bottom < top || bottom > rows) {
            raise_error(5);
            return;
        }
        d.text_top = static_cast<int16_t>(top);
        d.text_bottom = static_cast<int16_t>(bottom);
        d.cursor_row = static_cast<int16_t>(top);
    } else {
        // A surface shorter than one character still keeps one (clipped) row for the cursor.
        d.text_top = 1;
        d.text_bottom = static_cast<int16_t>(std::max(rows, 1));
        d.cursor_row = 1;
    }
    d.cursor_col = 1;
    d.wrap_pending = 0;
}

} // namespace zantrel
