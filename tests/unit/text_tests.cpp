// Glyph rendering and the print engine, driven through the real surface registry and glyph tables: glyph
// modes and fonts, the right edge and the held wrap, fitting, tabs and control codes, line ends that
// scroll text and graphics windows, print zones and the text window.
#include "core/flags.h"
#include "draw/plain_path.h"
#include "strings/strings.h"
#include "surfaces/clear_screen.h"
#include "surfaces/fonts.h"
#include "surfaces/surface.h"
#include "text/glyphs.h"
#include "text/print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zantrel {
namespace {

// Rows of "A" in both fonts, leftmost pixel in the top bit, as the character ROMs have them.
constexpr uint8_t a_8x8[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
// One table serves both tall fonts. The ink lies in rows 2 to 11, with blank rows above and below,
// so font 14 can use a slice of it without losing any ink.
constexpr uint8_t a_8x16[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};

// Row r of "A" in font 8, 14 or 16.
uint8_t a_row(int32_t font, int32_t r) {
    if (font == 8) return a_8x8[r];
    // Font 14 is the 16-row shape without its first and last blank rows, hence the shift by one:
    // row 1 of the 14-row glyph is a_8x16[2], 0x10, the tip of the letter.
    if (font == 14) return a_8x16[r + 1];
    return a_8x16[r];
}

// Fixture shared by the tests. Flags, surface registry and font tables are global, so they are set
// up anew before each test. A test then picks a surface with destination(), drives it through
// draw_glyph() or the print functions, which act on the selected destination, and reads back the
// pixels, cells and cursor fields through the returned reference.
class text : public ::testing::Test {
  protected:
    void SetUp() override {
        flags_reset();
        control_chars_off.store(0);
        raw_print.store(0);
        surface_registry_init();
        font_metrics_init();
        fonts_init();
    }
    void TearDown() override {
        // A failed ASSERT leaves its test at once, possibly between switching plain drawing, a
        // control code flag or a pending error on and off again. Resetting them here keeps such a
        // failure from spreading into the tests that follow.
        force_plain_drawing(false);
        control_chars_off.store(0);
        raw_print.store(0);
        flags_reset();
    }

    // A fresh image of the given mode, made the destination.
    surface& destination(int32_t width, int32_t height, int32_t mode) {
        const int32_t handle = image_new(width, height, mode, 1);
        // Image handles are negative and their negation is the registry index, so this demands an
        // index above 1. It is EXPECT and not ASSERT because ASSERT returns without a value and so
        // compiles only in functions returning void.
        EXPECT_LT(handle, -1);
        select_destination(handle);
        return *registry.destination;
    }
    // The benchmark's 640 x 200 two-colour screen.
    surface& mode2() { return destination(640, 200, 2); }
    // An 80 x 25 text screen.
    surface& text_screen() { return destination(80, 25, 0); }
    // The text screen (mode 0) or the mode 2 screen.
    surface& screen(int32_t mode) { return mode == 0 ? text_screen() : mode2(); }
};

// Keeps the bytes alive for the descriptor that borrows them.
struct piece {
    // The descriptor gets a pointer and a length, with no terminator involved, so strings holding
    // a zero byte reach the print engine whole. The piece must outlive each use of the descriptor.
    explicit piece(std::string t) : bytes(std::move(t)) {
        value.data = reinterpret_cast<uint8_t*>(bytes.data());
        value.length = static_cast<int32_t>(bytes.size());
    }
    // value.data points into this object's own bytes. A member-wise copy would still point at the
    // source's buffer, which dangles once the source is gone, so copying is forbidden. Declaring
    // this also suppresses the implicit move.
    piece(const piece&) = delete;
    std::string bytes;
    rt_string value{};
};

void print(const std::string& t, bool line_end) {
    piece p(t);
    print_string(&p.value, line_end);
}

void fit(const std::string& t) {
    piece p(t);
    print_fit(&p.value);
}

int32_t pixel_width(const std::string& t) {
    piece p(t);
    return text_pixel_width(&p.value);
}

// Coordinates count from 0 and rows are packed without padding, so the index is x + y * width in
// pixels, not bytes. There is no range check; callers stay inside the surface.
uint32_t pixel(const surface& s, int32_t x, int32_t y) {
    const std::size_t at = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * s.width;
    if (s.pixel_bytes == 4) return static_cast<const uint32_t*>(s.pixels)[at];
    return static_cast<const uint8_t*>(s.pixels)[at];
}

void set_pixel(surface& s, int32_t x, int32_t y, uint32_t v) {
    const std::size_t at = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * s.width;
    if (s.pixel_bytes == 4)
        static_cast<uint32_t*>(s.pixels)[at] = v;
    else
        static_cast<uint8_t*>(s.pixels)[at] = static_cast<uint8_t>(v);
}

// Unlike pixel(), this counts columns and rows from 1, as the cursor does. A cell is 16 bits:
// character code in the low byte, attribute in the high byte. It is meant for text surfaces only.
uint16_t cell(const surface& s, int32_t col, int32_t row) {
    return static_cast<const uint16_t*>(s.pixels)[(row - 1) * s.width + (col - 1)];
}

void set_cell(surface& s, int32_t col, int32_t row, uint16_t v) {
    static_cast<uint16_t*>(s.pixels)[(row - 1) * s.width + (col - 1)] = v;
}

// True when the graphics cell at (col, row) holds code drawn in glyph mode 3 with the surface's colours.
bool cell_shows(const surface& s, int32_t col, int32_t row, uint8_t code) {
    const int32_t fh = font_height_table[s.font];
    // The bitmap holds one byte per pixel, nonzero for ink, in rows of 8. Pixel 3 of row 2 is at
    // index 2 * 8 + 3 = 19.
    const uint8_t* bitmap = glyph_bitmap(s.font, code);
    for (int32_t r = 0; r < fh; ++r)
        for (int32_t k = 0; k < 8; ++k) {
            // The colours are those the surface has now, not those at the time of drawing, so a
            // test must not change them between printing and checking. Masking matches what is
            // stored: a foreground of 3 on a two-colour surface is found as 1.
            const uint32_t want =
                bitmap[r * 8 + k] ? s.fg_colour & s.colour_mask : s.bg_colour & s.colour_mask;
            if (pixel(s, (col - 1) * 8 + k, (row - 1) * fh + r) != want) return false;
        }
    return true;
}

// Marks every pixel row of a 1-byte surface with its own number, so moved rows can be recognised.
void number_rows(surface& s) {
    // The number is the low byte of y, so it repeats every 256 rows: row 300 holds 44. The scroll
    // test applies the same mask to the values it expects.
    for (int32_t y = 0; y < s.height; ++y)
        std::memset(static_cast<uint8_t*>(s.pixels) + y * s.width, y & 0xFF, s.width);
}

// ---------------------------------------------------------------------------------------------------
// Glyph rendering

struct glyph_case {
    int32_t font;
    int32_t mode;
};

TEST_F(text, every_glyph_mode_and_font_draws_the_ink_or_the_paper_of_the_cell_and_nothing_around_it) {
    // Mode 1 draws the ink alone, mode 2 the paper alone and mode 3 both. The fill colour 5
    // differs from the ink (14) and the paper (3), so a pixel left alone can be told from a drawn
    // one.
    const glyph_case cases[] = {{8, 1}, {8, 2}, {8, 3}, {14, 1}, {14, 2}, {14, 3}, {16, 1}, {16, 2}, {16, 3}};
    for (const auto [font, mode] : cases) {
        surface& s = destination(64, 64, 12);
        surface_set_font(font, &s);
        std::memset(s.pixels, 5, 64 * 64);
        s.fg_colour = 14;
        s.bg_colour = 3;
        s.glyph_mode = static_cast<uint8_t>(mode);
        s.cursor_col = 3;
        s.cursor_row = 2;
        draw_glyph('A');

        // Cursor positions count from 1: column 3 starts at pixel (3 - 1) * 8 = 16, and row 2
        // starts one font height down, at y = 8, 14 or 16.
        const int32_t x0 = 16;
        const int32_t y0 = font;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                uint32_t want = 5;
                if (x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + font) {
                    // Bit 7 is the leftmost pixel. For font 8 the top row is 0x30, so the pixels
                    // at x0 + 2 and x0 + 3 are ink and the other six are paper.
                    const bool ink = (a_row(font, y - y0) >> (7 - (x - x0))) & 1;
                    if (ink && mode != 2) want = 14;
                    if (!ink && mode != 1) want = 3;
                }
                ASSERT_EQ(pixel(s, x, y), want)
                    << "font " << font << " mode " << mode << " at " << x << "," << y;
            }
        // draw_glyph() draws at the cursor but does not move it; advancing is left to the print
        // engine.
        EXPECT_EQ(s.cursor_col, 3);
        EXPECT_EQ(s.cursor_row, 2);
    }
}

TEST_F(text, glyph_modes_other_than_one_to_three_draw_nothing) {
    surface& s = mode2();
    for (uint8_t mode : {0, 4, 255}) {
        // Glyph 219 is solid ink, all 64 pixels set in the 8 x 8 font, so ink drawn under one of
        // these modes would turn the zeroed cell to 1.
        s.glyph_mode = mode;
        draw_glyph(219);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                ASSERT_EQ(pixel(s, x, y), 0u) << int(mode);
    }
}

TEST_F(text, the_worked_example_repaints_exactly_the_cell_at_column_9_row_5) {
    surface& s = mode2();
    std::memset(s.pixels, 1, 640 * 200);
    // Column 9 covers x 64 to 71 and row 5 covers y 32 to 39. The surface is filled with 1
    // beforehand, so the paper pixels of the cell must be actively written as 0.
    s.cursor_col = 9;
    s.cursor_row = 5;
    draw_glyph('0');
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            uint32_t want = 1;
            // The table is flat, 64 bytes per glyph and 8 per row. '0' is code 48, so its shape
            // starts at byte 48 * 64 = 3072.
            if (x >= 64 && x < 72 && y >= 32 && y < 40)
                want = glyphs_8x8['0' * 64 + (y - 32) * 8 + (x - 64)] ? 1 : 0;
            ASSERT_EQ(pixel(s, x, y), want) << x << "," << y;
        }
    // "0" in the 8 x 8 font starts 7C C6: the top row has pixels 1..5 set.
    EXPECT_EQ(pixel(s, 64, 32), 0u);
    EXPECT_EQ(pixel(s, 65, 32), 1u);
    EXPECT_EQ(pixel(s, 70, 32), 0u);
}

TEST_F(text, a_space_in_mode_3_clears_its_cell_to_the_background) {
    surface& s = destination(64, 32, 13);
    std::memset(s.pixels, 9, 64 * 32);
    s.bg_colour = 4;
    // No glyph mode is set here: the test relies on a fresh surface drawing both ink and paper.
    // The two pixels checked after the loop are the nearest ones right of and below the cell.
    draw_glyph(' ');
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(pixel(s, x, y), 4u);
    EXPECT_EQ(pixel(s, 8, 0), 9u);
    EXPECT_EQ(pixel(s, 0, 8), 9u);
}

TEST_F(text, a_two_colour_surface_stores_the_masked_foreground) {
    surface& s = mode2();
    // Colour 3 has a bit that a two-colour surface cannot store. What lands in the pixels is 3 & 1
    // = 1.
    s.fg_colour = 3;
    draw_glyph(219);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(pixel(s, x, y), 1u);
}

TEST_F(text, only_the_low_eight_bits_of_the_code_choose_the_glyph) {
    surface& s = mode2();
    // 0x100 + 'A' is 0x141, whose low byte 0x41 is 'A' again. Codes above 255 therefore wrap round
    // and do not index past the glyph table.
    draw_glyph(0x100 + 'A');
    EXPECT_TRUE(cell_shows(s, 1, 1, 'A'));
}

struct attribute_case {
    uint32_t fg;
    uint32_t bg;
    uint8_t attribute;
};

TEST_F(text, a_text_cell_gets_the_code_and_the_attribute_of_the_colours) {
    surface& s = text_screen();
    // The attribute takes the low four bits of the foreground, the low three bits of the
    // background shifted up by 4, and foreground bit 4 as the top bit. Colour 17 on 1 gives 0x01 |
    // 0x10 | 0x80 = 0x91.
    const attribute_case cases[] = {
        {7, 0, 0x07}, {17, 1, 0x91}, {15, 4, 0x4F}, {31, 7, 0xFF}, {16, 0, 0x80}, {0, 7, 0x70},
    };
    for (const auto& c : cases) {
        s.fg_colour = c.fg;
        s.bg_colour = c.bg;
        s.cursor_col = 80;
        s.cursor_row = 25;
        draw_glyph(0x141);
        // The shift binds tighter than the OR, so the attribute goes to the high byte: 7 on 0
        // gives 0x0741. Only the low byte of the code 0x141 is stored.
        EXPECT_EQ(cell(s, 80, 25), 0x41 | c.attribute << 8) << c.fg << " on " << c.bg;
    }
    // The neighbouring cell still has the value of a fresh text screen: a space (0x20) with
    // attribute 0x07, colour 7 on 0.
    EXPECT_EQ(cell(s, 79, 25), 0x0720);
}

TEST_F(text, a_32_bit_surface_gets_the_colours_unchanged_with_blending_off) {
    surface& s = destination(16, 16, 32);
    // With blending off the alpha byte is ordinary data. Both colours have a partial alpha here
    // (0x12 and 0x9A), which blending would have mixed with the zeroed pixels.
    s.blend_off = 1;
    s.fg_colour = 0x12345678;
    s.bg_colour = 0x9ABCDEF0;
    draw_glyph('A');
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool ink = (a_8x16[y] >> (7 - x)) & 1;
            ASSERT_EQ(pixel(s, x, y), ink ? 0x12345678u : 0x9ABCDEF0u);
        }
    EXPECT_EQ(pixel(s, 8, 0), 0u);
}

TEST_F(text, a_32_bit_surface_blends_glyph_pixels_by_their_alpha) {
    surface& s = destination(8, 16, 32);
    // The old pixel value differs from both colours, so the result shows which of the two rules
    // was applied: ink with alpha 0 keeps 0xFF102030 and paper with alpha 0xFF becomes 0xFF000000.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 8; ++x)
            set_pixel(s, x, y, 0xFF102030);
    s.fg_colour = 0x00FFFFFF; // fully see-through: leaves the pixel
    s.bg_colour = 0xFF000000; // opaque: replaces it
    draw_glyph('A');
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool ink = (a_8x16[y] >> (7 - x)) & 1;
            ASSERT_EQ(pixel(s, x, y), ink ? 0xFF102030u : 0xFF000000u);
        }
}

TEST_F(text, a_double_width_font_on_a_graphics_surface_doubles_every_glyph_pixel) {
    surface& s = destination(64, 16, 13);
    // Font 9 is the 8 x 8 shape at twice the width, so a cell is 16 pixels wide and column 2
    // starts at x = 16.
    s.font = 9;
    s.cursor_col = 2;
    draw_glyph('A');
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // x / 2 maps two neighbouring screen pixels to one glyph bit. In the top row, 0x30,
            // glyph pixels 2 and 3 become x 4 to 7 of the cell.
            const bool ink = (a_8x8[y] >> (7 - x / 2)) & 1;
            ASSERT_EQ(pixel(s, 16 + x, y), ink ? 15u : 0u) << x << "," << y;
        }
    EXPECT_EQ(glyph_advance('A'), 16);
}

TEST_F(text, the_advance_is_the_fixed_width_of_the_font) {
    surface& s = mode2();
    for (int32_t font : {8, 14, 16}) {
        s.font = font;
        EXPECT_EQ(glyph_advance('W'), 8);
    }
}

TEST_F(text, a_glyph_on_a_surface_smaller_than_its_cell_stays_inside_the_store) {
    // The surface owns the first 16 bytes. The 64 bytes behind it are a guard filled with 0xAA, in
    // which a write past the surface shows up.
    std::vector<uint8_t> store(4 * 4 + 64, 0xAA);
    const int32_t index = surface_create_over(store.data(), 4, 4, 13);
    ASSERT_GT(index, 1);
    // Clears the surface's own 16 pixels and leaves the guard bytes as they are.
    std::memset(store.data(), 0, 16);
    // surface_create_over() returns a positive index, while select_destination() takes the handle,
    // which is its negation.
    select_destination(-index);
    print("A", false);
    // The top row of "A" is 30: pixels 2 and 3 of the first row.
    EXPECT_EQ(store[1], 0);
    EXPECT_EQ(store[2], 15);
    EXPECT_EQ(store[3], 15);
    // No whole character fits on this surface, so these prints exercise wrapping and line ends
    // with clipped cells before the guard is checked.
    print("BC", true);
    print("", true);
    for (std::size_t i = 16; i < store.size(); ++i)
        ASSERT_EQ(store[i], 0xAA) << i;
    EXPECT_EQ(registry.destination->cursor_col, 1);
}

TEST_F(text, direct_glyph_writes_match_the_pixel_by_pixel_path) {
    // The seed is fixed, so a failing round comes back on the next run with the same standard
    // library. The distribution's algorithm is not fixed by the standard, so another library may
    // produce other rounds.
    std::mt19937 rng(20261213);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t modes[] = {1, 2, 12, 13, 32};
    const int32_t fonts[] = {8, 14, 16, 9, 15, 17};
    for (int32_t round = 0; round < 3000; ++round) {
        const int32_t mode = modes[pick(0, 4)];
        const int32_t width = pick(1, 48);
        const int32_t height = pick(1, 40);
        const int32_t plain = image_new(width, height, mode, 1);
        const int32_t direct = image_new(width, height, mode, 1);
        ASSERT_LT(direct, -1);
        surface& a = *surface_at(-plain);
        surface& b = *surface_at(-direct);
        const std::size_t bytes = static_cast<std::size_t>(width) * height * a.pixel_bytes;
        // Both images start from the same random bytes. The final comparison thus also covers
        // pixels that should stay as they were, and blending has something to blend with.
        for (std::size_t i = 0; i < bytes; ++i)
            static_cast<uint8_t*>(a.pixels)[i] = static_cast<uint8_t>(pick(0, 255));
        std::memcpy(b.pixels, a.pixels, bytes);

        const int32_t font = fonts[pick(0, 5)];
        auto colour = [&] {
            if (mode != 32) return static_cast<uint32_t>(pick(0, 300)); // above the mask too
            // Alpha is either 0 or 255, so the two paths are compared for fully see-through and
            // opaque colours, not for partial blends.
            const uint32_t alpha = pick(0, 1) ? 0xFF000000u : 0u;
            return alpha | static_cast<uint32_t>(pick(0, 0xFFFFFF));
        };
        const uint32_t fg = colour();
        const uint32_t bg = colour();
        const auto glyph_mode = static_cast<uint8_t>(pick(0, 4));
        const auto blend_off = static_cast<uint8_t>(pick(0, 1));
        // The range reaches past the edge on purpose. A width of 20 allows columns 1 to 4: column
        // 3 covers x 16 to 23 and is clipped, and column 4 starts at x = 24, wholly outside. Rows
        // work likewise.
        const auto col = static_cast<int16_t>(pick(1, width / 8 + 2));
        const auto row = static_cast<int16_t>(pick(1, height / 8 + 2));
        // The fields are set directly and identically on both surfaces, so the drawing path is the
        // one thing that differs between them.
        for (surface* s : {&a, &b}) {
            s->font = font;
            s->fg_colour = fg;
            s->bg_colour = bg;
            s->glyph_mode = glyph_mode;
            s->blend_off = blend_off;
            s->cursor_col = col;
            s->cursor_row = row;
        }
        const int32_t code = pick(0, 511);
        // The switch is global. It must be off again before the second draw, or both images would
        // take the pixel-by-pixel path and the comparison would prove nothing.
        force_plain_drawing(true);
        select_destination(plain);
        draw_glyph(code);
        force_plain_drawing(false);
        select_destination(direct);
        draw_glyph(code);
        ASSERT_EQ(std::memcmp(a.pixels, b.pixels, bytes), 0)
            << "round " << round << " mode " << mode << " " << width << "x" << height << " font " << font
            << " glyph mode " << int(glyph_mode) << " at " << col << "," << row;
        // Freed in each round, or 6000 images would pile up. The last destination goes with them,
        // which is fine because the next round selects its own before drawing.
        image_free(plain, 1);
        image_free(direct, 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Print engine: right edge and the held wrap

struct edge_case {
    int32_t count;
    bool line_end;
    int32_t col, row, wrap; // cursor and wrap_pending afterwards
};

// Column 80 has two meanings that only wrap_pending separates: after 79 characters it is still
// empty, after 80 it is filled and the wrap is held. A line end uses up the held wrap, so 80
// characters with a line end finish on row 2, not row 3.
const edge_case edge_cases[] = {
    {80, true, 1, 2, 0}, {80, false, 80, 1, 1}, {81, false, 2, 2, 0},
    {81, true, 1, 3, 0}, {79, false, 80, 1, 0},
};

// The letters repeat every 26, so the character in column n is 'A' + (n - 1) % 26: 'B' in column
// 80 and 'C' for the 81st, which goes to the next row.
std::string alphabet_line(int32_t count) {
    std::string line;
    for (int32_t i = 0; i < count; ++i)
        line += static_cast<char>('A' + i % 26);
    return line;
}

TEST_F(text, the_right_edge_of_the_mode_2_screen_wraps_or_holds_the_wrap) {
    for (const edge_case& c : edge_cases) {
        SCOPED_TRACE(testing::Message() << c.count << " characters, line end " << c.line_end);
        surface& s = mode2();
        print(alphabet_line(c.count), c.line_end);
        EXPECT_EQ(s.cursor_col, c.col);
        EXPECT_EQ(s.cursor_row, c.row);
        EXPECT_EQ(s.wrap_pending, c.wrap);
        // Looks at the last character that belongs on row 1. For 81 characters that is still
        // column 80, since the 81st is checked on row 2 below.
        EXPECT_TRUE(cell_shows(s, std::min(c.count, 80), 1, 'A' + (std::min(c.count, 80) - 1) % 26));
        EXPECT_TRUE(cell_shows(s, 1, 2, c.count == 81 ? 'A' + 80 % 26 : ' '));
    }
}

TEST_F(text, the_right_edge_of_the_text_screen_wraps_or_holds_the_wrap) {
    for (const edge_case& c : edge_cases) {
        SCOPED_TRACE(testing::Message() << c.count << " characters, line end " << c.line_end);
        surface& s = text_screen();
        print(alphabet_line(c.count), c.line_end);
        EXPECT_EQ(s.cursor_col, c.col);
        EXPECT_EQ(s.cursor_row, c.row);
        EXPECT_EQ(s.wrap_pending, c.wrap);
        // The mask drops the attribute, so this compares character codes alone.
        EXPECT_EQ(cell(s, std::min(c.count, 80), 1) & 0xFF, 'A' + (std::min(c.count, 80) - 1) % 26);
        EXPECT_EQ(cell(s, 1, 2) & 0xFF, c.count == 81 ? 'A' + 80 % 26 : ' ');
    }
}

TEST_F(text, the_widest_text_image_wraps_at_its_last_column_and_stays_in_its_store) {
    // The column after the last one is 32767, the largest value of int16_t, so this is the widest
    // line where stepping past the end still fits that type.
    surface& s = destination(32766, 3, 0); // text window rows 1 and 2
    print(std::string(32766, 'x') + "y", false);
    EXPECT_EQ(cell(s, 32766, 1) & 0xFF, 'x');
    EXPECT_EQ(cell(s, 1, 2) & 0xFF, 'y');
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 2);
    // 'y' took column 1, so 32765 more characters fill columns 2 to 32766 exactly and leave the
    // wrap held.
    print(std::string(32765, 'z'), false);
    EXPECT_EQ(s.cursor_col, 32766);
    EXPECT_EQ(s.wrap_pending, 1);
}

TEST_F(text, a_bare_print_after_a_held_wrap_advances_exactly_one_row) {
    surface& s = mode2();
    print(std::string(80, 'x'), false);
    // The held wrap and the line end must merge into one step. Done separately they would leave
    // the cursor on row 3 with an empty row between.
    print("", true);
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.wrap_pending, 0);
}

TEST_F(text, a_line_end_after_a_held_wrap_advances_exactly_one_row) {
    surface& s = mode2();
    print(std::string(80, 'x'), false);
    print_newline();
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.wrap_pending, 0);
    // Printing once more shows that the wrap was really used up: one still held would push 'Q'
    // down to row 3.
    print("Q", false);
    EXPECT_TRUE(cell_shows(s, 1, 2, 'Q'));
    EXPECT_EQ(s.cursor_row, 2);
}

TEST_F(text, more_text_after_a_held_wrap_starts_on_the_next_row) {
    surface& s = mode2();
    print(std::string(80, 'x'), false);
    print("Q", false);
    EXPECT_TRUE(cell_shows(s, 1, 2, 'Q'));
    EXPECT_TRUE(cell_shows(s, 80, 1, 'x'));
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 2);
}

TEST_F(text, text_after_a_clear_starts_at_the_top_even_when_a_wrap_was_held) {
    for (const int32_t mode : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        surface& s = screen(mode);
        print(std::string(80, 'x'), false);
        ASSERT_EQ(s.wrap_pending, 1);
        // The clear must drop the held wrap as well as home the cursor. Otherwise 'X' would first
        // wrap and appear on row 2, which the checks of the cell at row 2 would catch.
        clear_screen(0, 0, 0);
        print("X", false);
        EXPECT_EQ(s.cursor_row, 1);
        EXPECT_EQ(s.cursor_col, 2);
        if (mode == 0) {
            EXPECT_EQ(cell(s, 1, 1) & 0xFF, 'X');
            EXPECT_EQ(cell(s, 1, 2) & 0xFF, ' ');
        } else {
            EXPECT_TRUE(cell_shows(s, 1, 1, 'X'));
            EXPECT_TRUE(cell_shows(s, 1, 2, ' '));
        }
    }
}

TEST_F(text, an_empty_print_without_a_line_end_keeps_the_wrap_held) {
    surface& s = mode2();
    print(std::string(80, 'x'), false);
    // A held wrap is resolved by a character or by a line end. An empty string without a line end
    // brings neither, so nothing changes.
    print("", false);
    EXPECT_EQ(s.wrap_pending, 1);
    EXPECT_EQ(s.cursor_col, 80);
    EXPECT_EQ(s.cursor_row, 1);
}

TEST_F(text, a_held_wrap_on_the_bottom_row_scrolls_when_more_text_comes) {
    surface& s = mode2();
    // A fresh surface's text window stops one row short, at row 24, so row 25 has to be included
    // explicitly before it can act as the bottom row.
    set_text_window(1, 25, true);
    s.cursor_row = 25;
    print(std::string(80, 'x'), false);
    // The 80 characters fill row 25 without scrolling. Only 'y' resolves the wrap: the window
    // scrolls, the x's move up to row 24 and 'y' lands on the emptied row 25.
    print("y", false);
    EXPECT_EQ(s.cursor_row, 25);
    EXPECT_EQ(s.cursor_col, 2);
    EXPECT_TRUE(cell_shows(s, 80, 24, 'x'));
    EXPECT_TRUE(cell_shows(s, 1, 25, 'y'));
}

TEST_F(text, an_empty_print_with_a_line_end_moves_to_the_next_line) {
    surface& s = mode2();
    s.cursor_col = 17;
    print("", true);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.cursor_row, 2);
}

TEST_F(text, nothing_is_printed_while_an_error_is_pending) {
    surface& s = mode2();
    // The error stays pending until the flags are reset, which TearDown() does for the next test.
    pending_error.store(5);
    print("AAAA", true);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_TRUE(cell_shows(s, 1, 1, ' '));
}

// ---------------------------------------------------------------------------------------------------
// Fitting

struct fit_case {
    int32_t start_col;
    int32_t row_after;
};

TEST_F(text, a_ten_character_piece_fits_at_column_71_but_not_at_75) {
    // A piece fits when start + length - 1 is at most 80. From column 71 the ten characters end
    // exactly at 80; from 72 they would end at 81, so the cursor goes to column 1 of the next row.
    // Nothing is drawn in either case.
    const fit_case cases[] = {{71, 1}, {75, 2}, {72, 2}, {1, 1}};
    for (const auto& c : cases) {
        for (int32_t mode : {2, 0}) {
            surface* s = &screen(mode);
            s->cursor_col = static_cast<int16_t>(c.start_col);
            s->cursor_row = 1;
            fit("0123456789");
            EXPECT_EQ(s->cursor_row, c.row_after) << "column " << c.start_col << (s->is_text ? " text" : "");
            EXPECT_EQ(s->cursor_col, c.row_after == 1 ? c.start_col : 1);
        }
    }
}

TEST_F(text, fitting_leaves_a_held_wrap_alone) {
    surface& s = mode2();
    print(std::string(80, 'x'), false);
    // Ten characters do not fit at column 80, yet no line is started here, because the next
    // printed character will resolve the held wrap anyway.
    fit("0123456789");
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(s.wrap_pending, 1);
}

TEST_F(text, the_pixel_width_is_characters_on_text_and_font_widths_on_graphics) {
    // On a text surface a character counts as one unit whatever the font; on graphics it counts
    // its pixels, so the same eight characters give 8 here and 8 * 8 = 64 below.
    text_screen();
    EXPECT_EQ(pixel_width("Result: "), 8);
    EXPECT_EQ(pixel_width(""), 0);
    surface& g = mode2();
    EXPECT_EQ(pixel_width("Result: "), 64);
    EXPECT_EQ(pixel_width(""), 0);
    g.font = 16;
    EXPECT_EQ(pixel_width("abc"), 24);
}

// ---------------------------------------------------------------------------------------------------
// Control codes

struct tab_case {
    int32_t start_col;
    int32_t end_col;
};

TEST_F(text, a_tab_prints_spaces_up_to_the_next_stop) {
    // Stops are at columns 1, 9, 17 and so on: the target is ((col - 1) / 8 + 1) * 8 + 1. Column 8
    // gives 9, while column 9 is a stop already and moves on to 17.
    const tab_case cases[] = {{1, 9}, {8, 9}, {9, 17}, {5, 9}, {16, 17}, {17, 25}, {72, 73}};
    for (int32_t mode : {0, 2}) {
        surface* s = &screen(mode);
        for (const auto& c : cases) {
            // Restores the whole-screen window and homes the cursor, so the 80 Z's fill row 1
            // again and overwrite the blanks of the case before.
            set_text_window(0, 0, false);
            print(std::string(80, 'Z'), false);
            // The 80 Z's leave a wrap held. It has to be dropped when the cursor is placed by
            // hand, or the tab would begin on the next row.
            s->wrap_pending = 0;
            s->cursor_col = static_cast<int16_t>(c.start_col);
            s->cursor_row = 1;
            print("\t", false);
            EXPECT_EQ(s->cursor_col, c.end_col) << "from " << c.start_col;
            EXPECT_EQ(s->cursor_row, 1);
            for (int32_t col = 1; col <= 80; ++col) {
                // A tab really writes spaces over what was there and does not just move the
                // cursor. The stop column itself keeps its 'Z'.
                const bool blank = col >= c.start_col && col < c.end_col;
                if (s->is_text)
                    ASSERT_EQ(cell(*s, col, 1) & 0xFF, blank ? ' ' : 'Z') << col;
                else
                    ASSERT_TRUE(cell_shows(*s, col, 1, blank ? ' ' : 'Z')) << col;
            }
        }
    }
}

TEST_F(text, a_tab_at_the_end_of_the_line_holds_the_wrap) {
    surface& s = mode2();
    // The next stop from columns 73 to 80 would be 81, which does not exist. The spaces fill up to
    // column 80 and then behave like any other character there: the cursor stays and the wrap is
    // held.
    for (int32_t start : {73, 79, 80}) {
        s.cursor_col = static_cast<int16_t>(start);
        s.cursor_row = 1;
        s.wrap_pending = 0;
        print("\t", false);
        EXPECT_EQ(s.cursor_col, 80) << start;
        EXPECT_EQ(s.cursor_row, 1) << start;
        EXPECT_EQ(s.wrap_pending, 1) << start;
    }
}

TEST_F(text, a_tab_before_more_text_at_the_end_of_the_line_wraps) {
    surface& s = mode2();
    s.cursor_col = 77;
    // Four spaces fill columns 77 to 80 and hold the wrap; 'X' then resolves it and takes column 1
    // of row 2.
    print("\tX", false);
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 2);
    EXPECT_TRUE(cell_shows(s, 1, 2, 'X'));
}

TEST_F(text, a_tab_at_the_last_column_of_a_line_that_is_no_multiple_of_8_ends) {
    surface& s = destination(800, 64, 13); // 100 columns
    // The stop after column 99 would be 105, beyond the 100 columns, so the tab ends at the line
    // end and not at a stop.
    s.cursor_col = 99;
    print("\t", false);
    EXPECT_EQ(s.cursor_col, 100);
    EXPECT_EQ(s.wrap_pending, 1);
    print("\tA", false);
    EXPECT_EQ(s.cursor_row, 2);
}

TEST_F(text, a_tab_on_lines_shorter_than_8_columns_ends_at_the_line_end) {
    surface& s = destination(5, 3, 0); // 5 columns: no stop after column 1
    // 'a' and 'b' take columns 1 and 2, the tab fills 3 to 5 and holds the wrap, and 'X' goes to
    // row 2. The tab has to end with the line, since there is no stop to reach.
    print("ab\tX", false);
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 2);
    for (int32_t col = 3; col <= 5; ++col)
        EXPECT_EQ(cell(s, col, 1) & 0xFF, ' ') << col;
    EXPECT_EQ(cell(s, 1, 2) & 0xFF, 'X');
    // Narrower than one character: every space ends a line.
    surface& narrow = destination(4, 8, 13);
    print("\t\t", true);
    EXPECT_EQ(narrow.cursor_col, 1);
    EXPECT_EQ(narrow.cursor_row, 1);
}

TEST_F(text, a_backspace_is_drawn_and_moves_the_cursor_on) {
    surface& s = text_screen();
    // Code 8 is no control code here: it gets a cell of its own and advances the cursor, so four
    // bytes leave the cursor in column 5 and 'b' is not overwritten.
    print("ab\bc", false);
    EXPECT_EQ(cell(s, 3, 1) & 0xFF, 8);
    EXPECT_EQ(cell(s, 4, 1) & 0xFF, 'c');
    EXPECT_EQ(s.cursor_col, 5);
}

TEST_F(text, codes_that_are_not_control_codes_are_drawn) {
    surface& s = text_screen();
    // Built byte by byte, because a string literal would end at the zero byte. The codes picked
    // lie around the control codes 7, 9 to 13 and 28 to 31 without touching them.
    std::string all;
    for (int c : {0, 1, 6, 8, 14, 27, 32, 127, 255})
        all += static_cast<char>(c);
    print(all, false);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(cell(s, static_cast<int32_t>(i) + 1, 1) & 0xFF, static_cast<uint8_t>(all[i]));
    EXPECT_EQ(s.cursor_col, static_cast<int16_t>(all.size() + 1));
}

struct control_case {
    const char* name;
    std::string bytes;
    int32_t col, row; // cursor before
    int32_t end_col, end_row;
};

TEST_F(text, control_codes_move_the_cursor_inside_the_window) {
    // The window is rows 5 to 20. Sideways moves wrap between its rows but stop at its first and
    // last cell, and none of these moves scrolls. Row 22 lies below the window: there, left does
    // not wrap and up does nothing. Home goes to the window's top row, not to row 1.
    const control_case cases[] = {
        {"line feed", "\n", 7, 8, 1, 9},
        {"carriage return", "\r", 7, 8, 1, 9},
        {"home", "\x0B", 7, 8, 1, 5},
        {"right", "\x1C", 7, 8, 8, 8},
        {"right wraps to the next row", "\x1C", 80, 8, 1, 9},
        {"right stops at the window's last cell", "\x1C", 80, 20, 80, 20},
        {"right on the last row before the last column", "\x1C", 79, 20, 80, 20},
        {"left", "\x1D", 7, 8, 6, 8},
        {"left wraps to the previous row", "\x1D", 1, 8, 80, 7},
        {"left stops at the window's first cell", "\x1D", 1, 5, 1, 5},
        {"left stops below the window", "\x1D", 1, 22, 1, 22},
        {"up", "\x1E", 7, 8, 7, 7},
        {"up stops at the top row", "\x1E", 7, 5, 7, 5},
        {"up does nothing below the window", "\x1E", 7, 22, 7, 22},
        {"down", "\x1F", 7, 8, 7, 9},
        {"down stops at the bottom row", "\x1F", 7, 20, 7, 20},
        {"bell draws nothing", "\x07", 7, 8, 7, 8},
    };
    for (int32_t mode : {0, 2}) {
        surface* s = &screen(mode);
        set_text_window(5, 20, true);
        for (const auto& c : cases) {
            // The cursor is placed directly, since some cases start on row 22, where printing
            // inside the window would not put it.
            s->cursor_col = static_cast<int16_t>(c.col);
            s->cursor_row = static_cast<int16_t>(c.row);
            print(c.bytes, false);
            EXPECT_EQ(s->cursor_col, c.end_col) << c.name;
            EXPECT_EQ(s->cursor_row, c.end_row) << c.name;
        }
        // The codes move the cursor without drawing, so after all cases each cell or pixel must
        // still have its fresh value.
        if (s->is_text)
            for (int32_t row = 1; row <= 25; ++row)
                for (int32_t col = 1; col <= 80; ++col)
                    ASSERT_EQ(cell(*s, col, row), 0x0720);
        else
            for (int32_t i = 0; i < 640 * 200; ++i)
                ASSERT_EQ(static_cast<uint8_t*>(s->pixels)[i], 0);
    }
}

TEST_F(text, cursor_left_on_a_surface_narrower_than_one_character_keeps_column_1) {
    surface& s = destination(4, 64, 13); // no whole column: the one clipped column stands for the line
    set_text_window(2, 6, true);
    s.cursor_row = 4;
    // Left from column 1 wraps to the last column of the row above. With a single clipped column
    // that is column 1 again, so the code moves the cursor straight up from row 4 to 3.
    print("\x1D", false);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.cursor_row, 3);
    // The first of the three reaches row 2, the top of the window; the other two have nowhere to
    // go.
    print("\x1D\x1D\x1D", false);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.cursor_row, 2);
}

TEST_F(text, a_form_feed_clears_the_screen_and_homes_the_cursor) {
    surface& s = text_screen();
    print("hello", false);
    set_text_window(3, 10, true);
    s.cursor_col = 40;
    // The literal is split because 'A' is a hex digit: written together, "\x0CA" would be read as
    // the single escape 0xCA.
    print("\x0C"
          "A",
          false);
    EXPECT_EQ(cell(s, 1, 1) & 0xFF, 'h'); // outside the window, kept by the clear
    EXPECT_EQ(cell(s, 1, 3) & 0xFF, 'A');
    EXPECT_EQ(s.cursor_row, 3);
    EXPECT_EQ(s.cursor_col, 2);
}

TEST_F(text, control_codes_are_drawn_when_switched_off) {
    surface& s = text_screen();
    // Either flag alone must be enough to switch the control codes off, so each is set by itself
    // and cleared before the next one is tried.
    for (auto* flag : {&control_chars_off, &raw_print}) {
        flag->store(1);
        s.cursor_col = 1;
        s.cursor_row = 1;
        print("\n\t\x1C", false);
        flag->store(0);
        EXPECT_EQ(cell(s, 1, 1) & 0xFF, 10);
        EXPECT_EQ(cell(s, 2, 1) & 0xFF, 9);
        EXPECT_EQ(cell(s, 3, 1) & 0xFF, 28);
        EXPECT_EQ(s.cursor_col, 4);
        EXPECT_EQ(s.cursor_row, 1);
    }
}

TEST_F(text, a_line_feed_with_a_line_end_makes_two_new_lines) {
    surface& s = text_screen();
    // The line feed in the string moves to row 2 and the line end adds its own step to row 3. The
    // two do not merge as a held wrap and a line end do.
    print("a\n", true);
    EXPECT_EQ(s.cursor_row, 3);
}

// ---------------------------------------------------------------------------------------------------
// Line ends and scrolling

TEST_F(text, a_line_end_on_the_bottom_row_scrolls_the_text_screen) {
    surface& s = text_screen();
    // Includes row 25, which a fresh text window leaves out, so that the line end there scrolls
    // the full screen.
    set_text_window(1, 25, true);
    for (int32_t row = 1; row <= 25; ++row)
        for (int32_t col = 1; col <= 80; ++col)
            set_cell(s, col, row, static_cast<uint16_t>(0x0700 | ('@' + row)));
    s.fg_colour = 18;
    s.bg_colour = 9; // only its low three bits reach the blank row
    s.cursor_row = 25;
    s.cursor_col = 30;
    print("", true);
    for (int32_t row = 1; row <= 24; ++row)
        for (int32_t col = 1; col <= 80; ++col)
            ASSERT_EQ(cell(s, col, row), 0x0700 | ('@' + row + 1));
    // The blank cell is a space in the current colours: foreground 18 gives 0x02 plus the top bit
    // 0x80, background 9 & 7 = 1 gives 0x10. The attribute is 0x92 and the cell 0x9220.
    for (int32_t col = 1; col <= 80; ++col)
        ASSERT_EQ(cell(s, col, 25), 0x9220);
    EXPECT_EQ(s.cursor_row, 25);
    EXPECT_EQ(s.cursor_col, 1);
}

TEST_F(text, scrolling_a_text_window_leaves_the_rows_outside_it) {
    surface& s = text_screen();
    set_text_window(5, 10, true);
    // Row r is labelled '@' + r, so row 1 holds 'A' and row 25 holds 'Y'. A row that has moved can
    // be recognised by its letter.
    for (int32_t row = 1; row <= 25; ++row)
        set_cell(s, 1, row, static_cast<uint16_t>(0x0700 | ('@' + row)));
    s.cursor_row = 10;
    print("", true);
    for (int32_t row = 1; row <= 25; ++row) {
        uint16_t want = 0x0700 | ('@' + row);
        // Rows 5 to 9 take the label of the row below, and the bottom row of the window becomes a
        // space in the default colours. Rows 1 to 4 and 11 to 25 keep theirs.
        if (row >= 5 && row <= 9) want = 0x0700 | ('@' + row + 1);
        if (row == 10) want = 0x0720;
        EXPECT_EQ(cell(s, 1, row), want) << row;
    }
    EXPECT_EQ(s.cursor_row, 10);
}

struct scroll_case {
    int32_t height;
    int32_t font;
    int32_t top, bottom;
};

TEST_F(text, a_line_end_on_the_bottom_row_scrolls_a_graphics_window_by_one_text_row) {
    // Some heights are no multiple of the font: 205 leaves 5 pixel rows under text row 25, and 200
    // with font 14 leaves 4 under row 14. These must not move. The window 7 to 7 has no rows to
    // move and is just cleared.
    const scroll_case cases[] = {
        {200, 8, 1, 25}, {200, 8, 3, 10}, {205, 8, 1, 25}, {200, 14, 1, 14}, {480, 16, 2, 30}, {200, 8, 7, 7},
    };
    for (const auto& c : cases) {
        surface& s = destination(320, c.height, 13);
        surface_set_font(c.font, &s);
        set_text_window(c.top, c.bottom, true);
        number_rows(s);
        s.bg_colour = 77;
        s.cursor_row = static_cast<int16_t>(c.bottom);
        print("", true);
        const int32_t fh = c.font;
        for (int32_t y = 0; y < c.height; ++y) {
            uint32_t want = y & 0xFF;
            // For the window 3 to 10 in font 8, pixel rows 16 to 71 take the content 8 rows
            // further down, rows 72 to 79 get the background and the rest stays.
            if (y >= (c.top - 1) * fh && y < (c.bottom - 1) * fh) want = (y + fh) & 0xFF;
            if (y >= (c.bottom - 1) * fh && y < c.bottom * fh) want = 77;
            // One pixel at each end of the row and one in the middle show that the scroll covers
            // the full width.
            for (int32_t x : {0, 159, 319})
                ASSERT_EQ(pixel(s, x, y), want) << "y " << y << " window " << c.top << "-" << c.bottom;
        }
        EXPECT_EQ(s.cursor_row, c.bottom);
        EXPECT_EQ(s.cursor_col, 1);
    }
}

TEST_F(text, a_line_end_on_row_25_of_the_mode_2_screen_clears_row_25) {
    surface& s = mode2();
    set_text_window(1, 25, true);
    print("first", true);
    // Row 25 is printed without a line end, so nothing has scrolled when the loop is done. The
    // line end that follows moves "last" to row 24 and pushes "first" off the top, which is why
    // row 1 then starts with 'r'.
    for (int32_t i = 2; i <= 25; ++i)
        print(i == 25 ? "last" : "row", i < 25);
    EXPECT_EQ(s.cursor_row, 25);
    print("", true);
    EXPECT_TRUE(cell_shows(s, 1, 24, 'l'));
    EXPECT_TRUE(cell_shows(s, 1, 1, 'r'));
    for (int32_t y = 192; y < 200; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(s, x, y), 0u);
    EXPECT_EQ(s.cursor_row, 25);
}

TEST_F(text, scrolling_a_32_bit_surface_fills_the_new_row_with_the_whole_background) {
    surface& s = destination(16, 32, 32);
    // A fresh 32-bit surface uses the 16-row font, so 32 pixel rows make two text rows and a
    // scroll moves everything up by 16.
    set_text_window(1, 2, true);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 16; ++x)
            set_pixel(s, x, y, 0xFF000000u | y);
    s.bg_colour = 0x40102030; // stored as it is: the scroll does not blend
    s.cursor_row = 2;
    print("", true);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(pixel(s, x, y), y < 16 ? 0xFF000000u | (y + 16) : 0x40102030u);
}

TEST_F(text, a_one_row_window_clears_its_row_on_a_line_end_and_keeps_the_cursor) {
    surface& s = mode2();
    print("above", true);
    // Setting the window also moves the cursor to its top row. A line end there has no row to move
    // up, so it just blanks pixel rows 192 to 199 and returns to column 1.
    set_text_window(25, 25, true);
    EXPECT_EQ(s.cursor_row, 25);
    EXPECT_EQ(s.cursor_col, 1);
    print("old text", false);
    print("", true);
    for (int32_t y = 192; y < 200; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(s, x, y), 0u);
    EXPECT_EQ(s.cursor_row, 25);
    EXPECT_EQ(s.cursor_col, 1);
    // The prompt is 25 characters long, so its last 'e' is in column 25 and the cursor ends in
    // column 26.
    print("Press any key to continue", false);
    EXPECT_TRUE(cell_shows(s, 1, 25, 'P'));
    EXPECT_TRUE(cell_shows(s, 25, 25, 'e'));
    EXPECT_TRUE(cell_shows(s, 1, 1, 'a'));
    EXPECT_EQ(s.cursor_col, 26);
}

TEST_F(text, a_one_row_window_on_the_text_screen_clears_its_row) {
    surface& s = text_screen();
    set_text_window(25, 25, true);
    print("old", false);
    print_newline();
    EXPECT_EQ(cell(s, 1, 25), 0x0720);
    EXPECT_EQ(s.cursor_row, 25);
}

// Three banners take rows 1 to 3, the bare print leaves row 4 blank, and the result on row 5 ends
// with a line end to row 6. All pieces fit on their lines, so fit() never moves the cursor here.
// "Result: " is 8 characters, which puts the '1' of " 12.5 " in column 10.
TEST_F(text, the_benchmark_output_leaves_the_cursor_on_row_6) {
    surface& s = mode2();
    for (const char* line : {"Banner one", "Banner two", "Banner three"}) {
        fit(line);
        print(line, false);
        print("", true);
    }
    print("", true);
    fit("Result: ");
    print("Result: ", false);
    fit(" 12.5 ");
    print(" 12.5 ", false);
    print("", true);
    EXPECT_EQ(s.cursor_row, 6);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_TRUE(cell_shows(s, 1, 3, 'B'));
    EXPECT_TRUE(cell_shows(s, 1, 4, ' '));
    EXPECT_TRUE(cell_shows(s, 1, 5, 'R'));
    EXPECT_TRUE(cell_shows(s, 10, 5, '1'));
}

// ---------------------------------------------------------------------------------------------------
// Print zones and the text window

struct zone_case {
    int32_t start_col;
    int32_t end_col, end_row;
};

TEST_F(text, a_print_zone_advances_to_the_next_14_column_stop) {
    // Stops are 14 columns apart: 1, 15, 29, 43, 57. From column 57 on, the cursor goes to column
    // 80 and not to 71, since the ten columns left from there are less than a whole zone.
    const zone_case cases[] = {{1, 15, 1},  {2, 15, 1},  {15, 29, 1}, {56, 57, 1},
                               {57, 80, 1}, {43, 57, 1}, {71, 80, 1}};
    for (int32_t mode : {0, 2}) {
        surface* s = &screen(mode);
        for (const auto& c : cases) {
            s->cursor_col = static_cast<int16_t>(c.start_col);
            s->cursor_row = 1;
            // A case that ends at column 80 may leave a wrap held, and print_zone() would then
            // start the next line instead of looking for a stop.
            s->wrap_pending = 0;
            print_zone();
            EXPECT_EQ(s->cursor_col, c.end_col) << "from " << c.start_col;
            EXPECT_EQ(s->cursor_row, c.end_row) << "from " << c.start_col;
        }
    }
}

TEST_F(text, a_print_zone_in_a_font_without_fixed_width_stops_at_112_pixels_or_at_the_line_end) {
    // A font without metrics advances 8 pixels a character; a line narrower than a zone has no stop.
    const zone_case cases[] = {{1, 113, 1}, {9, 113, 1}, {113, 225, 1}};
    for (const auto& c : cases) {
        surface& s = destination(320, 32, 13);
        // With this font cursor_col counts pixels, not characters, so a zone of 14 characters is
        // 14 * 8 = 112 wide and the stops are at 1, 113 and 225.
        surface_set_font(0, &s);
        s.cursor_col = static_cast<int16_t>(c.start_col);
        print_zone();
        EXPECT_EQ(s.cursor_col, c.end_col) << "from " << c.start_col;
        EXPECT_EQ(s.cursor_row, c.end_row) << "from " << c.start_col;
    }
    // At 100 pixels the line is narrower than one 112-pixel zone.
    surface& narrow = destination(100, 32, 13);
    surface_set_font(0, &narrow);
    narrow.cursor_col = 9;
    print_zone();
    EXPECT_EQ(narrow.cursor_col, 9); // went round to the next line, which scrolled the one-row window
    EXPECT_EQ(narrow.cursor_row, 1);
}

TEST_F(text, a_print_zone_after_a_held_wrap_starts_the_next_line) {
    surface& s = mode2();
    print(std::string(80, 'x'), false);
    // The held wrap is all that this call resolves: the cursor stops at column 1 of the next row,
    // itself the start of a zone, and does not go on to column 15.
    print_zone();
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_col, 1);
    EXPECT_EQ(s.wrap_pending, 0);
}

TEST_F(text, a_print_zone_at_the_last_column_holds_the_wrap) {
    surface& s = mode2();
    s.cursor_col = 80;
    // Without a held wrap, column 80 is still empty. The zone counts as filling it, so the cursor
    // stays and the wrap is held; a further print_zone() would start the next line.
    print_zone();
    EXPECT_EQ(s.cursor_col, 80);
    EXPECT_EQ(s.wrap_pending, 1);
}

TEST_F(text, a_print_zone_while_an_error_is_pending_returns) {
    surface& s = mode2();
    s.cursor_col = 5;
    pending_error.store(5);
    print_zone();
    EXPECT_EQ(s.cursor_col, 5);
}

struct window_case {
    int32_t top, bottom;
    bool valid;
};

TEST_F(text, the_text_window_accepts_only_rows_of_the_surface) {
    // A pair is valid when 1 <= top <= bottom <= 25. Each invalid pair breaks one end of that
    // chain: a zero or negative top, a bottom past the last row, or a top below the bottom row.
    const window_case cases[] = {{1, 25, true},   {25, 25, true}, {3, 7, true},   {0, 5, false},
                                 {26, 26, false}, {6, 5, false},  {1, 26, false}, {-1, 3, false}};
    for (int32_t mode : {2, 0}) {
        flags_reset();
        surface* s = &screen(mode);
        for (const auto& c : cases) {
            // A pending error makes set_text_window() return without doing anything, so the error
            // raised by one invalid case must be cleared before the next.
            flags_reset();
            // Distinct starting values make both outcomes visible: a valid call replaces them all,
            // while a rejected one must leave even the held wrap untouched.
            s->text_top = 2;
            s->text_bottom = 20;
            s->cursor_col = 9;
            s->cursor_row = 9;
            s->wrap_pending = 1;
            set_text_window(c.top, c.bottom, true);
            if (c.valid) {
                EXPECT_EQ(pending_error.load(), 0u);
                EXPECT_EQ(s->text_top, c.top);
                EXPECT_EQ(s->text_bottom, c.bottom);
                EXPECT_EQ(s->cursor_row, c.top);
                EXPECT_EQ(s->cursor_col, 1);
                EXPECT_EQ(s->wrap_pending, 0);
            } else {
                EXPECT_EQ(pending_error.load(), 5u) << c.top << "-" << c.bottom;
                EXPECT_EQ(s->text_top, 2);
                EXPECT_EQ(s->text_bottom, 20);
                EXPECT_EQ(s->cursor_row, 9);
                EXPECT_EQ(s->cursor_col, 9);
                EXPECT_EQ(s->wrap_pending, 1);
            }
        }
    }
}

struct window_size {
    int32_t width, height, mode, rows;
};

TEST_F(text, the_text_window_without_rows_covers_every_row) {
    // A surface shorter than one character still gets one (clipped) row, so the cursor stays on it.
    const window_size cases[] = {
        {640, 200, 2, 25}, {80, 25, 0, 25}, {640, 480, 12, 30}, {640, 350, 9, 25}, {16, 4, 13, 1}};
    for (const auto& c : cases) {
        surface* s = &destination(c.width, c.height, c.mode);
        const int32_t rows = c.rows;
        s->cursor_col = 9;
        s->wrap_pending = 1;
        // With the last argument false the row numbers are ignored; 7 and 8 are given to show that
        // they have no effect. The bottom becomes height / font height, such as 480 / 16 = 30, but
        // at least 1: a height of 4 divided by 8 would give no row at all.
        set_text_window(7, 8, false);
        EXPECT_EQ(s->text_top, 1);
        EXPECT_EQ(s->text_bottom, rows);
        EXPECT_EQ(s->cursor_row, 1);
        EXPECT_EQ(s->cursor_col, 1);
        EXPECT_EQ(s->wrap_pending, 0);
    }
}

TEST_F(text, the_text_window_is_left_alone_while_an_error_is_pending) {
    surface& s = mode2();
    pending_error.store(7);
    set_text_window(3, 4, true);
    // These are the values of a fresh 25-row surface: the window starts at row 1 and leaves out
    // the last row.
    EXPECT_EQ(s.text_top, 1);
    EXPECT_EQ(s.text_bottom, 24);
}

} // namespace
} // namespace zantrel
