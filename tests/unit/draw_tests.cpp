// Tests of drawing: coordinate mapping, clipping, styled lines, boxes and fills, the pixel write on every
// depth with blending, pixel reads and single points; and the run-writing shortcuts against the plain path.
#include "core/errors.h"
#include "core/flags.h"
#include "draw/blend_tables.h"
#include "draw/clip.h"
#include "draw/coordinates.h"
#include "draw/line.h"
#include "draw/pixel_access.h"
#include "draw/pixel_write.h"
#include "draw/plain_path.h"
#include "draw/row_fill.h"
#include "draw/row_plans.h"
#include "surfaces/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace zantrel;

namespace {

// Gives every test the same start: flags reset, an empty choice of drawing path, and a registry
// without surfaces from earlier tests. screen() selects one surface for both writing and reading,
// and the helpers look straight into its store, so checks on drawn pixels do not depend on the
// library's own reading functions.
class draw_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        flags_reset();
        surface_registry_init();
        force_plain_drawing(false);
    }
    // Runs even when a fatal assertion has left a test in the middle of a loop with plain drawing
    // forced, so that the switch does not reach tests outside this fixture.
    void TearDown() override {
        force_plain_drawing(false);
        flags_reset();
    }

    // A new surface made both destination and source.
    static surface& screen(int32_t width, int32_t height, int32_t mode) {
        const int32_t index = surface_create(width, height, mode);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so compile
        // only in functions that return void.
        EXPECT_GT(index, 0);
        // surface_create hands out a positive index, and the selecting calls take it negated.
        select_destination(-index);
        select_source(-index);
        return *surface_at(index);
    }

    // Rows follow each other without padding, so the width is also the row step. Nothing checks x
    // and y, and the result means a pixel only on surfaces of one byte per pixel.
    static uint8_t byte_at(const surface& s, int32_t x, int32_t y) {
        return static_cast<const uint8_t*>(s.pixels)[x + y * s.width];
    }
    // Returns a reference, so tests can also plant a pixel through it. For surfaces of four bytes
    // per pixel only.
    static uint32_t& word_at(surface& s, int32_t x, int32_t y) {
        return static_cast<uint32_t*>(s.pixels)[x + y * s.width];
    }
    // Counts non-zero bytes, not writes: a pixel drawn twice counts once, and a pixel drawn in
    // colour 0 does not count. It walks width x height bytes and so fits one-byte surfaces.
    static int32_t count_set(const surface& s) {
        int32_t n = 0;
        for (int32_t i = 0; i < s.width * s.height; ++i)
            n += static_cast<const uint8_t*>(s.pixels)[i] != 0;
        return n;
    }
    // Row y of a 1-byte surface as text, '#' for non-zero, '.' for zero, columns x0..x1.
    static std::string row_text(const surface& s, int32_t y, int32_t x0, int32_t x1) {
        // Both ends are included, so columns 0 to 19 give 20 characters.
        std::string out;
        for (int32_t x = x0; x <= x1; ++x)
            out += byte_at(s, x, y) ? '#' : '.';
        return out;
    }
};

using draw = draw_fixture;

// The benchmark's call: first point and colour given, solid line.
constexpr int32_t bench_passed = line_first_given | line_colour_given;

} // namespace

TEST_F(draw, rounding_to_nearest_ties_to_even_and_half_away_from_zero) {
    struct row {
        float v;
        int32_t nearest, half_away;
    };
    // The two roundings part only on ties whose neighbour towards zero is even: 0.5 gives 0 and 1,
    // 2.5 gives 2 and 3, but 1.5 gives 2 both ways. The other values show that they agree away
    // from ties.
    const row rows[] = {{0.5f, 0, 1},    {1.5f, 2, 2},  {2.5f, 2, 3},   {-0.5f, 0, -1}, {-1.5f, -2, -2},
                        {-2.5f, -2, -3}, {0.49f, 0, 0}, {-0.49f, 0, 0}, {7.0f, 7, 7},   {-7.0f, -7, -7}};
    for (const row& r : rows) {
        EXPECT_EQ(round_nearest(r.v), r.nearest) << r.v;
        EXPECT_EQ(round_half_away(r.v), r.half_away) << r.v;
    }
    // Constant arguments are rounded by the compiler; they must agree with the processor.
    EXPECT_EQ(round_nearest(0.5f), 0);
    EXPECT_EQ(round_nearest(2.5f), 2);
    EXPECT_EQ(round_nearest(-1.5f), -2);
    EXPECT_EQ(round_nearest(640.0f), 640);
    EXPECT_EQ(round_nearest(3e9f), INT32_MIN); // out of range: the integer indefinite value
}

// The rounding by arithmetic alone, as the processor's conversion must give it: nearest, ties to even,
// INT32_MIN for a NaN, an infinity or anything outside the 32-bit range.
int32_t plain_nearest(float v) {
    // Written as a negated range test because a NaN fails every comparison and so lands here too.
    // The range is half open: -2^31 fits in 32 bits, 2^31 does not, and both are exact as floats.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    // A double holds every float exactly, so the truncation and the remainder below carry no
    // rounding of their own.
    const double d = v;
    const double whole = std::trunc(d);
    const double rest = std::fabs(d - whole);
    // A float of 2^23 or more in size has no fraction, so the step away from zero below happens
    // only on small numbers and cannot carry n out of the 32-bit range.
    int64_t n = static_cast<int64_t>(whole);
    const int64_t away = d < 0.0 ? -1 : 1;
    // Tested against 0 because n % 2 is -1 for negative odd n. For -2.5, n is -2 and rest 0.5, so
    // the even -2 stays; for -1.5, n is -1 and becomes -2.
    if (rest > 0.5 || (rest == 0.5 && n % 2 != 0)) n += away;
    return static_cast<int32_t>(n);
}

// The processor's own conversion against plain arithmetic on floats of every kind: any bit pattern (NaNs,
// infinities, huge and tiny values), halves where ties decide, and the neighbours of the range's ends.
TEST_F(draw, rounding_to_nearest_matches_plain_arithmetic_on_random_floats) {
    // The seed is fixed, so a failing value turns up again on the next run.
    std::mt19937 rng(20270104u);
    std::vector<float> values;
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::bit_cast<float>(static_cast<uint32_t>(rng())));
    for (int i = 0; i < 100000; ++i) {
        // k runs from -2^23 to 2^23 - 1. Floats below 2^23 in size are at most 0.5 apart, so k +
        // 0.5 is exact and a true tie for each k.
        const int32_t k = static_cast<int32_t>(rng() % (1u << 24)) - (1 << 23);
        values.push_back(static_cast<float>(k) + 0.5f);
        values.push_back(static_cast<float>(k) + std::bit_cast<float>(0x3EFFFFFFu)); // just below a half
    }
    // Includes 2^31, where the result turns into INT32_MIN, and 2^23, from where floats have no
    // fraction left.
    for (float edge : {2147483648.0f, -2147483648.0f, 8388608.0f, -8388608.0f, 1.0f, 0.5f}) {
        float inward = edge, outward = edge;
        // Walks 40 neighbouring floats to each side of the edge. From 2^31 the first steps are
        // 2147483520, still in range, and 2147483904, outside it. Doubling the edge keeps its
        // sign, so outward leads away from zero for negative edges as well.
        for (int step = 0; step < 40; ++step) {
            values.push_back(inward = std::nextafter(inward, 0.0f));
            values.push_back(outward = std::nextafter(outward, edge * 2.0f));
        }
        values.push_back(edge);
    }
    for (float special : {INFINITY, -INFINITY, NAN, -NAN, 0.0f, -0.0f, 1e-45f, -1e-45f})
        values.push_back(special);
    int32_t mismatches = 0;
    for (float v : values) {
        if (round_nearest(v) == plain_nearest(v)) continue;
        ADD_FAILURE() << std::hexfloat << v << ": " << round_nearest(v) << " against " << plain_nearest(v);
        // Ten failures are enough to see a pattern; a broken rounding would otherwise print
        // hundreds of thousands of lines.
        if (++mismatches == 10) break;
    }
}

TEST_F(draw, map_point_follows_each_coordinate_mode) {
    surface& s = screen(640, 200, 2);
    // Origin, scale and shift are all set for every row, so a mode that applied one it should
    // ignore would miss its expected point.
    s.view_origin_x = 100;
    s.view_origin_y = 50;
    // Rounding comes after scale and shift and before the origin is added. In the first logical
    // row x is 1.25 x 2 + 3 = 5.5, which rounds to 6 and gives 106; rounding before the shift
    // would give 105.
    s.scale_x = 2.0f;
    s.scale_y = -0.5f;
    s.shift_x = 3.0f;
    s.shift_y = 10.0f;
    struct row {
        uint8_t mode;
        float x, y;
        int32_t px, py;
    };
    const row rows[] = {
        {0, 2.5f, 3.5f, 2, 4},     // ties to even, no origin
        {1, 2.5f, 3.5f, 102, 54},  // plus the view origin
        {2, 1.25f, 5.0f, 106, 58}, // 2.5 + 3 = 5.5 ties to 6; -2.5 + 10 = 7.5 ties to 8
        {2, 1.0f, 3.0f, 105, 58},  // 5; -1.5 + 10 = 8.5 ties to 8
        {2, -2.0f, 0.0f, 99, 60},  // -4 + 3 = -1
    };
    for (const row& r : rows) {
        s.coord_mode = coordinate_mode(r.mode);
        const pixel_point p = map_point(s, r.x, r.y);
        EXPECT_EQ(p.x, r.px) << int(r.mode) << " " << r.x;
        EXPECT_EQ(p.y, r.py) << int(r.mode) << " " << r.y;
    }
}

TEST_F(draw, clip_segment_moves_outside_endpoints_onto_the_first_crossed_edge) {
    struct row {
        int32_t x1, y1, x2, y2;
        bool visible;
        // skip counts the steps cut off ahead of the first visible pixel. The vertical line from y
        // -5 loses five and has skip 5; a cut at the far end, as in the first row, leaves it at 0.
        int32_t cx1, cy1, cx2, cy2, skip;
    };
    // Bounds 0..639 x 0..199.
    const row rows[] = {
        {0, 51, 640, 51, true, 0, 51, 639, 51, 0},         // the benchmark's line loses its last pixel
        {-10, 0, 10, 0, true, 0, 0, 10, 0, 10},            // the cut in front sets the style skip
        {5, 5, 5, 5, true, 5, 5, 5, 5, 0},                 // a point inside
        {-5, 5, -5, 5, false, 0, 0, 0, 0, 0},              // a point outside
        {-20, 3, -1, 90, false, 0, 0, 0, 0, 0},            // wholly left
        {10, -5, 10, 300, true, 10, 0, 10, 199, 5},        // vertical through both horizontal edges
        {-100, -100, 100, 100, true, 0, 0, 100, 100, 100}, // diagonal cut at the corner
        {700, 100, 600, 0, true, 639, 39, 600, 0, 61},     // enters from the right
        {-10, 100, 10, 300, false, 0, 0, 0, 0, 0},         // passes below the left-bottom corner
    };
    for (const row& r : rows) {
        // The bounds are inclusive. The last row of the table reaches x 0 at y 200, one row below
        // the bottom edge, so no part of it is visible.
        const clipped_segment c = clip_segment(r.x1, r.y1, r.x2, r.y2, 0, 0, 639, 199);
        SCOPED_TRACE(::testing::Message() << r.x1 << "," << r.y1 << " - " << r.x2 << "," << r.y2);
        EXPECT_EQ(c.visible, r.visible);
        // The zeros given for invisible rows are fillers: the end points of an invisible segment
        // are not checked.
        if (!r.visible) continue;
        EXPECT_EQ(c.x1, r.cx1);
        EXPECT_EQ(c.y1, r.cy1);
        EXPECT_EQ(c.x2, r.cx2);
        EXPECT_EQ(c.y2, r.cy2);
        EXPECT_EQ(c.style_skip, r.skip);
    }
}

TEST_F(draw, benchmark_line_sets_and_clears_its_row_and_masks_the_colour) {
    struct row {
        int32_t colour;
        uint8_t stored;
    };
    // The rows share one surface, so the order matters: 1 sets the row, 0 clears it, 3 sets it
    // again and 2 clears it. Each therefore has to change what the one before left. This depth
    // keeps only the lowest bit, so 3 is stored as 1 and 2 as 0.
    const row rows[] = {{1, 1}, {0, 0}, {3, 1}, {2, 0}};
    for (bool plain : {false, true}) {
        force_plain_drawing(plain);
        surface& s = screen(640, 200, 2);
        for (const row& r : rows) {
            draw_line(0.0f, 51.0f, 640.0f, 51.0f, r.colour, 0, 0, bench_passed);
            for (int32_t x = 0; x < 640; ++x)
                ASSERT_EQ(byte_at(s, x, 51), r.stored) << x;
            EXPECT_EQ(count_set(s), r.stored ? 640 : 0);
            // The last point keeps the end as the caller gave it, 640, although the last pixel
            // drawn is 639.
            EXPECT_EQ(s.last_x, 640.0f);
            EXPECT_EQ(s.last_y, 51.0f);
            // The remembered colour is the one passed in, before masking: 3 stays 3 while the
            // pixels hold 1.
            EXPECT_EQ(s.last_colour, static_cast<uint32_t>(r.colour));
        }
    }
}

TEST_F(draw, line_styles_and_clipping_pick_the_pattern_bit_of_each_pixel) {
    struct row {
        float x1, x2;
        int32_t style;
        int32_t passed;
        // The pattern starts at bit 15 and moves down one bit per pixel, repeating after 16.
        // Pixels clipped at the front still use up bits: from -10, column 0 takes bit 15 - 10 = 5,
        // which is why 0x0020 lights it, and column 6 is the 17th pixel and back at bit 15.
        const char* pixels; // row 0, columns 0..19
    };
    const int32_t styled = bench_passed | line_style_given;
    const row rows[] = {
        {0, 19, 0xAAAA, styled, "#.#.#.#.#.#.#.#.#.#."},
        {0, 19, 0x0000, styled, "...................."},
        {0, 19, 0x1234, bench_passed, "####################"}, // style not given: solid
        {-10, 10, 0x8000, styled, "......#............."},     // pattern starts 10 pixels in
        {-10, 10, 0x0020, styled, "#..................."},
        {19, 0, 0xC000, styled, "..##..............##"}, // drawn right to left
        {3, 3, 0x8000, styled, "...#................"},  // a single point uses bit 15
        {3, 3, 0x7FFF, styled, "...................."},
    };
    for (bool plain : {false, true}) {
        force_plain_drawing(plain);
        for (const row& r : rows) {
            // A new surface for each row, so that no pixels of an earlier pattern remain to be
            // counted.
            surface& s = screen(64, 8, 13);
            draw_line(r.x1, 0.0f, r.x2, 0.0f, 9, 0, r.style, r.passed);
            EXPECT_EQ(row_text(s, 0, 0, 19), r.pixels) << r.x1 << " " << r.x2 << " " << std::hex << r.style;
            // Counting over the whole surface shows that nothing was drawn beyond column 19 or in
            // another row.
            EXPECT_EQ(count_set(s), static_cast<int32_t>(std::count(r.pixels, r.pixels + 20, '#')));
        }
    }
}

TEST_F(draw, lines_outside_the_view_port_draw_nothing_but_move_the_last_point) {
    struct row {
        float x1, y1, x2, y2;
    };
    // The rows lie to the left, right, above and below the surface; the last is a single point
    // outside it.
    const row rows[] = {
        {-50, 10, -1, 60}, {700, 0, 640, 199}, {0, -1, 639, -1}, {5, 200, 5, 400}, {-5, -5, -5, -5}};
    for (const row& r : rows) {
        surface& s = screen(640, 200, 2);
        draw_line(r.x1, r.y1, r.x2, r.y2, 1, 0, 0, bench_passed);
        EXPECT_EQ(count_set(s), 0);
        // The last point moves although nothing is visible, because a later line that leaves out
        // its first point starts from there.
        EXPECT_EQ(s.last_x, r.x2);
        EXPECT_EQ(s.last_y, r.y2);
        EXPECT_EQ(s.last_colour, 1u);
    }
}

TEST_F(draw, lines_map_through_the_view_origin_and_logical_window_and_clip_to_the_view_port) {
    struct row {
        uint8_t coord_mode;
        float x1, y1, x2, y2;
        int32_t y, from, to; // the physical row and columns expected
    };
    const row rows[] = {
        {1, 0, 0, 5, 0, 5, 10, 15},   // plus the origin (10, 5)
        {2, 0, 0, 2, 0, 5, 11, 15},   // x 2x + 1, then the origin
        {1, -5, 2, 30, 2, 7, 10, 29}, // cut to the view port 10..29
        {0, 0, 6, 12, 6, 6, 10, 12},
    };
    for (bool plain : {false, true}) {
        force_plain_drawing(plain);
        for (const row& r : rows) {
            surface& s = screen(40, 30, 13);
            // The view port is given in physical pixels with inclusive edges. In the third row x
            // runs from -5 + 10 = 5 to 30 + 10 = 40 and is cut to 10..29.
            s.clip_left = 10;
            s.clip_top = 5;
            s.clip_right = 29;
            s.clip_bottom = 24;
            s.view_origin_x = 10;
            s.view_origin_y = 5;
            // The origin stays set for the physical row too, which has to ignore it: its line from
            // 0 to 12 is only cut at column 10.
            s.coord_mode = coordinate_mode(r.coord_mode);
            // Only the x scale and shift are set here. The logical row has y 0, so its result does
            // not depend on the y scale.
            s.scale_x = 2.0f;
            s.shift_x = 1.0f;
            draw_line(r.x1, r.y1, r.x2, r.y2, 6, 0, 0, bench_passed);
            std::string expected(40, '.');
            for (int32_t x = r.from; x <= r.to; ++x)
                expected[static_cast<std::size_t>(x)] = '#';
            EXPECT_EQ(row_text(s, r.y, 0, 39), expected) << int(r.coord_mode) << " " << r.x1;
            // Together with the row text this shows that no other row was touched.
            EXPECT_EQ(count_set(s), r.to - r.from + 1);
        }
    }
}

TEST_F(draw, a_degenerate_line_inside_plots_one_pixel) {
    // A line of no length has no slope and no longer axis, yet it must give exactly one pixel.
    surface& s = screen(640, 200, 2);
    draw_line(5, 5, 5, 5, 1, 0, 0, bench_passed);
    EXPECT_EQ(count_set(s), 1);
    EXPECT_EQ(byte_at(s, 5, 5), 1);
}

TEST_F(draw, a_diagonal_line_steps_its_minor_axis_with_rounding_half_away) {
    surface& s = screen(16, 8, 13);
    // slope 0.5: y = 0, 0.5, 1, 1.5, 2 -> rows 0, 1, 1, 2, 2
    draw_line(0, 0, 4, 2, 7, 0, 0, bench_passed);
    EXPECT_EQ(row_text(s, 0, 0, 4), "#....");
    EXPECT_EQ(row_text(s, 1, 0, 4), ".##..");
    EXPECT_EQ(row_text(s, 2, 0, 4), "...##");
}

TEST_F(draw, a_long_line_whose_accumulator_drifts_off_the_surface_drops_those_pixels) {
    // On an 8192 x 4096 image the single-precision accumulator of this line ends up half a row beyond
    // the last row. The store is followed by a marked guard area that must stay untouched.
    const std::size_t pixels = std::size_t{8192} * 4096, guard = 16384;
    // The surface draws straight into this vector, so the guard can be read back afterwards. The
    // vector must not be resized while the surface is in use, since that could move its memory.
    std::vector<uint8_t> store(pixels + guard, 0);
    // The guard, two rows long, follows the last pixel directly. A pixel placed in row 4096 would
    // land in it and replace the marker.
    std::fill(store.begin() + static_cast<std::ptrdiff_t>(pixels), store.end(), uint8_t{0x5A});
    const int32_t index = surface_create_over(store.data(), 8192, 4096, 256);
    ASSERT_GT(index, 0);
    select_destination(-index);
    draw_line(0, 1615, 7538, 4095, 1, 0, 0, bench_passed);
    // The store starts at zero and the line is drawn in colour 1, so the sum of the bytes is the
    // number of pixels drawn.
    int64_t drawn = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        drawn += store[i];
    // Without drift the line has 7539 pixels, columns 0 to 7538. The lower limit allows for up to
    // 138 dropped ones, so a line that stopped early would still be noticed.
    EXPECT_GT(drawn, 7400);
    EXPECT_LE(drawn, 7539);
    EXPECT_EQ(store[1615 * 8192], 1);
    for (std::size_t i = pixels; i < store.size(); ++i)
        ASSERT_EQ(store[i], 0x5A) << i - pixels;
}

// The sixth argument of draw_line picks the shape: 0 is a line, 1 a box outline, 2 a filled box.
// The two given points are opposite corners, both inside the box.
TEST_F(draw, box_outline_and_filled_box_cover_the_same_rectangle) {
    for (bool plain : {false, true}) {
        force_plain_drawing(plain);
        surface& s = screen(32, 16, 13);
        draw_line(0, 0, 10, 5, 4, 1, 0, bench_passed);
        EXPECT_EQ(row_text(s, 0, 0, 11), "###########.");
        for (int32_t y = 1; y <= 4; ++y)
            EXPECT_EQ(row_text(s, y, 0, 11), "#.........#.") << y;
        EXPECT_EQ(row_text(s, 5, 0, 11), "###########.");
        // Two full sides of 11 pixels and two sides of the 4 rows between them make 30; the
        // corners count once.
        EXPECT_EQ(count_set(s), 2 * 11 + 2 * 4);
        EXPECT_EQ(s.last_x, 10.0f);
        EXPECT_EQ(s.last_y, 5.0f);

        surface& t = screen(32, 16, 13);
        // The corners are given in reverse, so the fill has to order them itself. The last point
        // must still be the second corner as passed, (0, 0), and not the lower right one.
        draw_line(10, 5, 0, 0, 4, 2, 0xAAAA, bench_passed | line_style_given); // style ignored
        for (int32_t y = 0; y <= 5; ++y)
            EXPECT_EQ(row_text(t, y, 0, 11), "###########.") << y;
        // 11 columns by 6 rows.
        EXPECT_EQ(count_set(t), 66);
        EXPECT_EQ(t.last_x, 0.0f);
        EXPECT_EQ(t.last_colour, 4u);
    }
}

TEST_F(draw, box_outline_restarts_the_style_on_each_side) {
    surface& s = screen(16, 16, 13);
    // 0x8000 lights one pixel in 16 and the four sides together have 16, so the four lit corners
    // prove the restart. A pattern running on round the box would light (0, 0) alone.
    draw_line(0, 0, 3, 3, 1, 1, 0x8000, bench_passed | line_style_given);
    // Each side's first pixel is its start corner: (0,0), (3,0), (3,3), (0,3).
    EXPECT_EQ(row_text(s, 0, 0, 3), "#..#");
    EXPECT_EQ(row_text(s, 1, 0, 3), "....");
    EXPECT_EQ(row_text(s, 3, 0, 3), "#..#");
}

TEST_F(draw, filled_box_is_clipped_to_the_view_port) {
    surface& s = screen(20, 10, 13);
    s.clip_left = 2;
    s.clip_top = 3;
    s.clip_right = 6;
    s.clip_bottom = 4;
    // Larger than the surface on every side, so what is left is the view port itself: columns 2 to
    // 6 and rows 3 to 4.
    draw_line(-5, -5, 100, 100, 1, 2, 0, bench_passed);
    EXPECT_EQ(count_set(s), 5 * 2);
    EXPECT_EQ(row_text(s, 3, 0, 8), "..#####..");
    EXPECT_EQ(row_text(s, 4, 0, 8), "..#####..");
    // Starts one column past the right edge. It may add nothing, so the count stays at 10.
    draw_line(7, 0, 9, 9, 1, 2, 0, bench_passed); // wholly right of it
    EXPECT_EQ(count_set(s), 10);
}

TEST_F(draw, step_forms_and_defaults_take_the_last_point_and_foreground) {
    struct row {
        // No row passes line_colour_given, so the colour 3 in the call is ignored. The 99s in the
        // second row are ignored in the same way, because its first point is not given.
        int32_t passed;
        float x1, y1, x2, y2;
        float first_x, first_y, last_x, last_y; // expected drawn endpoints = first and last point
    };
    // The last point starts at (10, 5) on a 20 x 10 surface; lines are drawn solid in the foreground.
    const row rows[] = {
        {line_first_given, 2, 2, 6, 2, 2, 2, 6, 2},
        {0, 99, 99, 12, 5, 10, 5, 12, 5},                                  // starts at the last point
        {line_first_given | line_second_relative, 2, 3, 4, 0, 2, 3, 6, 3}, // second = first + offset
        {line_first_given | line_first_relative, -3, 0, 10, 8, 7, 5, 10, 8},
        {line_first_given | line_first_relative | line_second_relative, -4, -4, 2, 0, 6, 1, 8, 1},
        {line_second_relative, 0, 0, -3, 0, 10, 5, 7, 5},
    };
    for (const row& r : rows) {
        surface& s = screen(20, 10, 13);
        // Set to differ from the colour argument, so the pixels show which of the two was used.
        s.fg_colour = 9;
        s.last_x = 10;
        s.last_y = 5;
        draw_line(r.x1, r.y1, r.x2, r.y2, 3, 0, 0, r.passed);
        SCOPED_TRACE(r.passed);
        // What is remembered is the resolved, absolute end point and not the offset that was
        // passed.
        EXPECT_EQ(s.last_x, r.last_x);
        EXPECT_EQ(s.last_y, r.last_y);
        EXPECT_EQ(s.last_colour, 9u);
        EXPECT_EQ(byte_at(s, static_cast<int32_t>(r.first_x), static_cast<int32_t>(r.first_y)), 9);
        EXPECT_EQ(byte_at(s, static_cast<int32_t>(r.last_x), static_cast<int32_t>(r.last_y)), 9);
    }
}

TEST_F(draw, unknown_kinds_move_the_last_point_only_and_text_surfaces_refuse) {
    surface& s = screen(20, 10, 13);
    // Kinds 3 and -1 lie just beyond the known 0 to 2. They still move the last point but leave
    // pixels and last colour alone.
    draw_line(1, 1, 5, 5, 3, 3, 0, bench_passed);
    EXPECT_EQ(count_set(s), 0);
    EXPECT_EQ(s.last_x, 5.0f);
    EXPECT_EQ(s.last_colour, 15u); // the fg default, untouched
    draw_line(1, 1, 5, 5, 3, -1, 0, bench_passed);
    EXPECT_EQ(count_set(s), 0);

    surface& text = screen(80, 25, 0);
    // Read before the refused call, as a text surface must not even have its last point moved.
    const float last_x = text.last_x;
    draw_line(1, 1, 5, 5, 3, 0, 0, bench_passed);
    EXPECT_EQ(pending_error.load(), 5u);
    EXPECT_EQ(text.last_x, last_x);
    EXPECT_EQ(static_cast<const uint16_t*>(text.pixels)[0], 0x0720);
}

TEST_F(draw, a_pending_error_stops_drawing) {
    surface& s = screen(20, 10, 13);
    raise_error(7);
    draw_line(1, 1, 5, 1, 3, 0, 0, bench_passed);
    plot_point(1, 1, 3, plot_colour_given);
    EXPECT_EQ(count_set(s), 0);
    // A new surface has its last point in the middle, here x 10 of 20, so neither refused call has
    // moved it.
    EXPECT_EQ(s.last_x, 10.0f);
}

TEST_F(draw, the_32_bit_pixel_write_blends_by_alpha) {
    struct row {
        // Alphas 0x80 and 0x7F give the same result: each channel of both colours is halved,
        // rounded down, and the halves are added. 255 over 0 gives 127 + 0 = 0x7F, not the 128
        // that blend_table holds for alpha 128.
        uint32_t under, colour;
        uint8_t blend_off;
        uint32_t result;
    };
    const row rows[] = {
        {0xFF0000FF, 0x80FF0000, 0, 0xFF7F007F}, // averaged, alpha row 128 column 255
        {0xFF0000FF, 0x7FFF0000, 0, 0xFF7F007F},
        {0x00000000, 0x80FFFFFF, 0, 0x807F7F7F}, // alpha_table[128][0] = 128
        {0x12345678, 0x00ABCDEF, 0, 0x12345678}, // transparent: untouched
        {0x12345678, 0xFFABCDEF, 0, 0xFFABCDEF}, // opaque: replaced
        {0x00000000, 0x40FFFFFF, 0, 0x40404040}, // a quarter over nothing
        {0xFF000000, 0x40FFFFFF, 0, 0xFF404040},
        {0x12345678, 0x00ABCDEF, 1, 0x00ABCDEF}, // blending off: stored as given
    };
    for (const row& r : rows) {
        surface& s = screen(4, 4, 32);
        s.blend_off = r.blend_off;
        // The word underneath is planted directly, so the row tests a single write and not one
        // that an earlier write prepared.
        word_at(s, 1, 2) = r.under;
        put_pixel(1, 2, r.colour);
        EXPECT_EQ(word_at(s, 1, 2), r.result) << std::hex << r.under << " " << r.colour;
    }
}

TEST_F(draw, blend_tables_follow_their_rounding_rules) {
    // Built explicitly, since this test may run alone or first, before a blend has called for the
    // tables.
    blend_tables_build();
    ASSERT_TRUE(blend_tables_ready());
    // Samples the tables to test their properties; steps of 5 and 3 both reach 255, so the last
    // rows and columns are included.
    for (int a = 0; a < 256; a += 5) {
        for (int i = 0; i < 256; i += 3) {
            EXPECT_EQ(alpha_table[a][i], alpha_table[i][a]);
            EXPECT_EQ(blend_table[a][i][i], i) << a << " " << i; // mixing a channel with itself keeps it
        }
        // Full source over an empty channel gives the alpha itself.
        EXPECT_EQ(blend_table[a][255][0], a);
        // An alpha of 0 leaves the other one unchanged, and an alpha of 255 stays full whatever it
        // is combined with.
        EXPECT_EQ(alpha_table[0][a], a);
        EXPECT_EQ(alpha_table[255][a], 255);
    }
    // f = 1/255 in single precision: 0.5 x f + ... ties decided by the single-precision sum.
    EXPECT_EQ(blend_table[128][255][0], 128);
    EXPECT_EQ(blend_table[127][255][0], 127);
    EXPECT_EQ(blend_table[128][0][255], 127);
}

TEST_F(draw, line_on_a_32_bit_surface_blends_each_pixel_once_and_corners_twice) {
    for (bool plain : {false, true}) {
        force_plain_drawing(plain);
        surface& s = screen(8, 8, 32);
        // An opaque, one-coloured ground, so each blended word depends only on how often the pixel
        // was written.
        for (int32_t i = 0; i < 64; ++i)
            static_cast<uint32_t*>(s.pixels)[i] = 0xFF0000FF;
        draw_line(0, 0, 3, 3, static_cast<int32_t>(0x80FF0000u), 1, 0, bench_passed);
        EXPECT_EQ(word_at(s, 1, 0), 0xFF7F007Fu);
        // The second blend works on the result of the first. Red goes from 0x7F to 63 + 127 = 190
        // = 0xBE, and blue from 0x7F to 63 + 0 = 0x3F.
        EXPECT_EQ(word_at(s, 0, 0), 0xFFBE003Fu); // visited by the first and the last side
        EXPECT_EQ(word_at(s, 1, 1), 0xFF0000FFu);
        // Row 6 lies clear of the box, which ends at row 3. The colour is opaque, so every pixel
        // is replaced and not mixed.
        draw_line(0, 6, 7, 6, static_cast<int32_t>(0xFF00FF00u), 0, 0, bench_passed);
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(word_at(s, x, 6), 0xFF00FF00u);
    }
}

TEST_F(draw, fill_rect_writes_opaque_rows_and_blends_the_rest) {
    for (bool plain : {false, true}) {
        force_plain_drawing(plain);
        surface& s = screen(6, 5, 32);
        fill_rect(1, 1, 4, 3, 0xFF102030);
        // Overlaps the first rectangle only in part, so (2, 2) blends over a colour and (5, 4)
        // over zero. At (2, 2) the first channel is 0x10 / 2 + 127 = 135 = 0x87.
        fill_rect(2, 2, 5, 4, 0x80FFFFFF);
        EXPECT_EQ(word_at(s, 1, 1), 0xFF102030u);
        EXPECT_EQ(word_at(s, 2, 2), 0xFF878F97u);
        EXPECT_EQ(word_at(s, 5, 4), 0x807F7F7Fu);
        EXPECT_EQ(word_at(s, 0, 0), 0u);
        // Alpha 0 over the whole surface has to leave every word as it was.
        fill_rect(0, 0, 5, 4, 0x00FFFFFF); // transparent
        EXPECT_EQ(word_at(s, 1, 1), 0xFF102030u);

        surface& b = screen(6, 5, 1);
        fill_rect(0, 1, 2, 2, 7);
        // Both corners are included: 3 columns by 2 rows.
        EXPECT_EQ(count_set(b), 6);
        EXPECT_EQ(byte_at(b, 2, 2), 3); // masked to two bits
    }
}

TEST_F(draw, read_point_reads_the_source_pixel_or_minus_one_outside_the_view_port) {
    surface& s = screen(640, 200, 2);
    draw_line(0, 51, 640, 51, 1, 0, 0, bench_passed);
    // The third argument says that both coordinates were passed; with 0 the first argument is a
    // selector for the last point.
    EXPECT_EQ(read_point(1.0f, 51.0f, 1), 1.0);
    draw_line(0, 51, 640, 51, 0, 0, 0, bench_passed);
    EXPECT_EQ(read_point(1.0f, 51.0f, 1), 0.0);

    // Row 51 has just been cleared, so this is its only set pixel and each expected 1 shows that x
    // was rounded to 2.
    static_cast<uint8_t*>(s.pixels)[2 + 51 * 640] = 1;
    struct row {
        float x, y;
        double value;
    };
    // Ties go to the even neighbour: 1.5 and 2.5 both read column 2, 0.5 reads column 0, and y
    // 50.5 reads row 50, which is empty.
    const row rows[] = {{640, 51, -1}, {-1, 0, -1},   {0, 200, -1},  {1.5f, 51, 1}, {2.5f, 51, 1},
                        {3.4f, 51, 0}, {0.5f, 51, 0}, {2, 50.5f, 0}, {639, 199, 0}};
    for (const row& r : rows)
        EXPECT_EQ(read_point(r.x, r.y, 1), r.value) << r.x << "," << r.y;

    s.clip_left = 3; // a narrower view port hides pixels that exist
    EXPECT_EQ(read_point(2.0f, 51.0f, 1), -1.0);
    // The -1 for a point outside is an ordinary answer and raises no error.
    EXPECT_EQ(pending_error.load(), 0u);
}

TEST_F(draw, read_point_reads_the_source_not_the_destination) {
    const int32_t a = surface_create(8, 8, 13);
    const int32_t b = surface_create(8, 8, 13);
    select_destination(-a);
    select_source(-b);
    // Drawn on a, while reads come from b, which is still empty; the 9 planted in b is then what
    // both reading functions see.
    draw_line(0, 0, 7, 0, 5, 0, 0, bench_passed);
    EXPECT_EQ(read_point(0, 0, 1), 0.0);
    static_cast<uint8_t*>(surface_at(b)->pixels)[0] = 9;
    EXPECT_EQ(read_point(0, 0, 1), 9.0);
    EXPECT_EQ(get_pixel(0, 0), 9u);
}

TEST_F(draw, get_pixel_masks_stray_bits_of_one_byte_surfaces) {
    surface& s = screen(8, 8, 2);
    // Planted directly, as drawing would have masked the value. Only the lowest bit counts at this
    // depth, so 0xFE reads as 0 and 0xFF as 1.
    static_cast<uint8_t*>(s.pixels)[3 + 8] = 0xFE;
    static_cast<uint8_t*>(s.pixels)[4 + 8] = 0xFF;
    EXPECT_EQ(get_pixel(3, 1), 0u);
    EXPECT_EQ(read_point(4, 1, 1), 1.0);
}

TEST_F(draw, the_blend_tables_are_built_by_the_first_partial_blend_and_not_before) {
    // A fresh process, so that no earlier test has built them already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, whose variables do not reach this one, so each step
    // is gathered in lazy and the exit code carries the verdict. The last write takes a quarter of
    // red, 0x40, and leaves 255 - 64 = 0xBF of blue.
    EXPECT_EXIT(
        {
            surface& s = screen(4, 4, 32);
            bool lazy = !blend_tables_ready();
            put_pixel(1, 1, 0xFF102030); // opaque and transparent writes need no table
            put_pixel(2, 1, 0x00102030);
            lazy = lazy && !blend_tables_ready();
            word_at(s, 3, 1) = 0xFF0000FF;
            put_pixel(3, 1, 0x40FF0000);
            lazy = lazy && blend_tables_ready() && word_at(s, 3, 1) == 0xFF4000BF;
            std::exit(lazy ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(draw, blend_tables_built_on_first_use_hold_their_rule_in_every_entry) {
    screen(1, 1, 32);
    put_pixel(0, 0, 0x40FFFFFF); // builds the tables if no earlier test did
    ASSERT_TRUE(blend_tables_ready());
    // The rule worked out in extended precision, where every product and sum here is exact, so the
    // one rounding to single precision is the rule's own.
    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        // The division is done in single precision and only then widened, because the rounding of
        // a / 255 is part of the rule.
        const long double f = static_cast<float>(a) / 255.0f;
        for (int src = 0; src < 256; ++src)
            for (int dst = 0; dst < 256; ++dst) {
                const float mix = static_cast<float>(f * src + (1.0L - f) * dst);
                // nearbyint follows the current rounding mode, by default to nearest with ties to
                // even.
                const auto expected = static_cast<uint8_t>(std::nearbyint(mix));
                // Every mismatch is counted, but only the first five are printed. The alpha loop
                // goes on with the same counter.
                if (blend_table[a][src][dst] != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "blend " << a << " " << src << " " << dst;
            }
    }
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            const long double x = static_cast<float>(i) / 255.0f;
            const long double y = static_cast<float>(j) / 255.0f;
            // The product is the share that neither alpha covers, so the result is what they cover
            // together. For i 128 and j 0 it is 1 - 128/255, which gives 128 back.
            const float p = static_cast<float>((1.0L - x) * (1.0L - y));
            const auto expected = static_cast<uint8_t>(std::nearbyint((1.0L - p) * 255.0L));
            if (alpha_table[i][j] != expected && ++mismatches <= 5)
                ADD_FAILURE() << "alpha " << i << " " << j;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(draw, read_point_gives_32_bit_words_as_non_negative_numbers) {
    surface& s = screen(4, 4, 32);
    // The top bit is set, so read as a signed number this word would be negative, and 0xFFFFFFFF
    // would be the same as the -1 for a point outside the view port.
    word_at(s, 1, 1) = 0xFF7F007F;
    EXPECT_EQ(read_point(1, 1, 1), 4286513279.0);
}

TEST_F(draw, read_point_with_one_argument_reports_the_last_point) {
    surface& s = screen(640, 200, 2);
    struct row {
        float selector;
        double value;
    };
    // Selectors 0 and 1 give x and y as physical pixels, 2 and 3 as stored. A new surface has its
    // last point in the middle. The selector itself is rounded with ties to even, so 2.5 means 2.
    const row fresh[] = {{0, 320}, {1, 100}, {2, 320}, {3, 100}, {0.4f, 320}, {2.5f, 320}};
    for (const row& r : fresh)
        EXPECT_EQ(read_point(r.selector, 99.0f, 0), r.value) << r.selector;
    draw_line(0, 51, 640, 51, 1, 0, 0, bench_passed);
    EXPECT_EQ(read_point(0, 0, 0), 640.0);

    // Fractions are used so that the mapped and the stored coordinate differ: selector 0 gives
    // 10.5 x 2 + 0.5 = 21.5, rounded to 22, and selector 2 the plain 10.5.
    s.last_x = 10.5f;
    s.last_y = 3.25f;
    s.coord_mode = coordinate_mode::logical_window;
    s.scale_x = 2.0f;
    s.shift_x = 0.5f; // 21.5 -> 22
    s.scale_y = 1.0f;
    s.shift_y = 0.0f;
    s.view_origin_x = 1000; // not added
    EXPECT_EQ(read_point(0, 0, 0), 22.0);
    EXPECT_EQ(read_point(1, 0, 0), 3.0);
    EXPECT_EQ(read_point(2, 0, 0), 10.5);
    EXPECT_EQ(read_point(3, 0, 0), 3.25);
    s.coord_mode = coordinate_mode::view_relative;
    // Scale and shift are still set but play no part in this mode.
    EXPECT_EQ(read_point(0, 0, 0), 10.0); // 10.5 ties to even
    EXPECT_EQ(pending_error.load(), 0u);
}

TEST_F(draw, read_point_refuses_bad_selectors_and_text_surfaces) {
    struct row {
        int32_t mode;
        float x;
        int32_t passed;
    };
    // 3.6 rounds to 4 and is refused like the 4 itself. The text surface refuses both forms of the
    // call, even with the valid selector 0.
    const row rows[] = {{2, 4, 0}, {2, -1, 0}, {2, 3.6f, 0}, {0, 1, 1}, {0, 0, 0}};
    for (const row& r : rows) {
        // Clears the error of the row before, so the 5 checked below has to come from this call.
        flags_reset();
        screen(r.mode == 0 ? 80 : 640, r.mode == 0 ? 25 : 200, r.mode);
        // A refused read gives 0 and not the -1 that stands for a point outside.
        EXPECT_EQ(read_point(r.x, 1, r.passed), 0.0);
        EXPECT_EQ(pending_error.load(), 5u) << r.mode << " " << r.x;
    }
}

TEST_F(draw, read_point_runs_even_with_an_error_pending) {
    surface& s = screen(8, 8, 13);
    static_cast<uint8_t*>(s.pixels)[0] = 4;
    // The same pending error that stops draw_line and plot_point does not stop a read.
    raise_error(7);
    EXPECT_EQ(read_point(0, 0, 1), 4.0);
}

TEST_F(draw, plot_point_draws_inside_and_always_moves_the_last_point) {
    surface& s = screen(640, 200, 2);
    // Off the surface, yet it sets the last point to (700, 10), which the relative call below
    // starts from: 700 - 690 = 10 and 10 + 5 = 15.
    plot_point(700, 10, 1, plot_colour_given);
    EXPECT_EQ(count_set(s), 0);
    EXPECT_EQ(s.last_x, 700.0f);
    EXPECT_EQ(s.last_y, 10.0f);
    EXPECT_EQ(s.last_colour, 1u);

    plot_point(-690, 5, 0, plot_relative); // to (10, 15) in the foreground colour
    EXPECT_EQ(byte_at(s, 10, 15), 1);
    EXPECT_EQ(s.last_x, 10.0f);
    EXPECT_EQ(s.last_y, 15.0f);

    // plot_point_bg differs only in the colour used when none is given; with plot_colour_given it
    // draws the colour passed, as the next call shows.
    plot_point_bg(10, 15, 0, 0); // background by default
    EXPECT_EQ(byte_at(s, 10, 15), 0);
    EXPECT_EQ(s.last_colour, 0u);
    plot_point_bg(11, 15, 3, plot_colour_given);
    EXPECT_EQ(byte_at(s, 11, 15), 1);
}

TEST_F(draw, plot_point_maps_through_the_view_port_and_logical_window) {
    surface& s = screen(40, 30, 13);
    s.coord_mode = coordinate_mode::view_relative;
    s.view_origin_x = 10;
    s.view_origin_y = 5;
    s.clip_left = 10;
    s.clip_top = 5;
    s.clip_right = 19;
    s.clip_bottom = 14;
    // Lands at (2 + 10, 3 + 5) = (12, 8), inside the view port of columns 10 to 19 and rows 5 to
    // 14.
    plot_point(2, 3, 7, plot_colour_given);
    EXPECT_EQ(byte_at(s, 12, 8), 7);
    plot_point(12, 3, 7, plot_colour_given); // x 22 is outside the view port
    EXPECT_EQ(count_set(s), 1);

    s.coord_mode = coordinate_mode::logical_window;
    s.scale_x = 0.5f;
    s.shift_x = 0.25f;
    s.scale_y = 1.0f;
    s.shift_y = 0.0f;
    plot_point(4.5f, 1, 6, plot_colour_given); // 2.25 + 0.25 = 2.5 -> 2, + 10
    EXPECT_EQ(byte_at(s, 12, 6), 6);
}

TEST_F(draw, plot_point_refuses_text_surfaces) {
    surface& text = screen(80, 25, 0);
    plot_point(1, 1, 1, plot_colour_given);
    EXPECT_EQ(pending_error.load(), 5u);
    // The cell at column 1 of row 1, where the point would have gone; rows are 80 cells of 16
    // bits.
    EXPECT_EQ(static_cast<const uint16_t*>(text.pixels)[1 + 80], 0x0720);
}

namespace {

// One random scene: a surface of random depth and size, a random view port and coordinate state, and
// random contents, set up the same way on two surfaces.
struct scene {
    int32_t mode, width, height;
    int32_t clip_left, clip_top, clip_right, clip_bottom, origin_x, origin_y;
    uint8_t coord_mode, blend_off;
    float scale_x, scale_y, shift_x, shift_y, last_x, last_y;
    uint32_t fg;
};

// Every choice comes from the one generator, so the seed and the order of the calls fix the whole
// sequence. Adding or moving a draw changes everything after it.
struct random_source {
    std::mt19937 rng{20261213u};
    // Both ends are included.
    int32_t between(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    bool chance(int32_t percent) { return between(0, 99) < percent; }

    // About 70 in 100 values are whole numbers in and around the surface: for an extent of 48 they
    // run from -27 to 75, so lines often cross an edge. The rest are distant points, exact ties
    // and arbitrary fractions.
    float coordinate(int32_t extent) {
        switch (between(0, 9)) {
        case 0: {
            // Now and then beyond the 32-bit range, where the mapping gives the integer indefinite value.
            static const float far_away[] = {3e9f, -3e9f, 1e20f, -1e38f};
            if (chance(10)) return far_away[between(0, 3)];
            return static_cast<float>(between(-100000, 100000));
        }
        case 1:
            return static_cast<float>(between(-2 * extent, 2 * extent)) + 0.5f; // ties
        case 2:
            return std::uniform_real_distribution<float>(-extent, 2.0f * extent)(rng);
        default:
            return static_cast<float>(between(-extent / 2 - 3, extent + extent / 2 + 3));
        }
    }
    uint32_t colour(int32_t mode) {
        // Goes past 255, so that on one-byte surfaces the masking of the colour is tested as well.
        if (mode != 32) return static_cast<uint32_t>(between(0, 300));
        // The alphas with a path of their own come up often: 0 leaves the pixel, 255 replaces it,
        // 127 and 128 average. 255 is listed twice to give it more weight.
        static const uint32_t alphas[] = {0, 127, 128, 255, 255, 1, 64, 200};
        const uint32_t a = chance(70) ? alphas[between(0, 7)] : static_cast<uint32_t>(between(0, 255));
        return (a << 24) | (static_cast<uint32_t>(between(0, 0xFFFFFF)));
    }
    int32_t style() {
        // The last two have bits set above the low 16 that make up the pattern.
        static const int32_t styles[] = {0xFFFF, 0xFFFF, 0xAAAA, 0x0000, 0x8000, 0xF0F0, 0x1FFFF, -1};
        return chance(70) ? styles[between(0, 7)] : between(0, 0xFFFF);
    }
};

scene random_scene(random_source& r) {
    static const int32_t modes[] = {2, 1, 13, 32};
    scene c{};
    c.mode = modes[r.between(0, 3)];
    c.width = r.between(1, 48);
    c.height = r.between(1, 40);
    c.clip_left = r.chance(50) ? 0 : r.between(0, c.width - 1);
    // Drawn from clip_left upwards, and the bottom edge from clip_top, so the view port holds at
    // least one pixel and stays on the surface.
    c.clip_right = r.chance(50) ? c.width - 1 : r.between(c.clip_left, c.width - 1);
    c.clip_top = r.chance(50) ? 0 : r.between(0, c.height - 1);
    c.clip_bottom = r.chance(50) ? c.height - 1 : r.between(c.clip_top, c.height - 1);
    c.coord_mode = static_cast<uint8_t>(r.between(0, 2));
    c.origin_x = r.between(-10, 30);
    c.origin_y = r.between(-10, 30);
    static const float scales[] = {1.0f, -1.0f, 0.5f, 2.0f, 0.3f, -2.5f, 3.0f};
    c.scale_x = r.chance(50) ? scales[r.between(0, 6)] : std::uniform_real_distribution<float>(-4, 4)(r.rng);
    c.scale_y = r.chance(50) ? scales[r.between(0, 6)] : std::uniform_real_distribution<float>(-4, 4)(r.rng);
    c.shift_x = r.chance(50) ? static_cast<float>(r.between(-20, 20)) : r.coordinate(10);
    c.shift_y = r.chance(50) ? static_cast<float>(r.between(-20, 20)) : r.coordinate(10);
    c.blend_off = static_cast<uint8_t>(r.chance(20));
    c.last_x = r.coordinate(c.width);
    c.last_y = r.coordinate(c.height);
    // Depends on the mode chosen above, as only 32-bit colours carry an alpha.
    c.fg = r.colour(c.mode);
    return c;
}

// The fast side of a comparison: mostly a surface as surface_create makes it, on a cache line, otherwise
// one over store that starts 1 to 63 bytes past a line (whole elements past, on a 32-bit surface), so that
// a shortcut that silently needs the placement surface_create gives is caught.
int32_t fast_surface(random_source& r, const scene& c, std::vector<uint8_t>& store) {
    if (r.chance(50)) return surface_create(c.width, c.height, c.mode);
    const std::size_t element = c.mode == 32 ? 4 : 1;
    // For one-byte pixels 1 to 63; for words 4 x (1 to 15), so 4 to 60, which keeps each word on
    // its natural boundary.
    const std::size_t offset = element * static_cast<std::size_t>(r.between(1, int32_t(63 / element)));
    // The two extra lines cover the worst case: up to 63 bytes to reach a line and up to 63 past
    // it. The surface points into store, so the caller must keep it alive and unresized.
    store.assign(std::size_t(c.width) * c.height * element + 2 * 64, 0);
    // The outer remainder turns 64 into 0 when the data already starts on a line; an address 16
    // bytes past one gives 48.
    const std::size_t to_line = (64 - reinterpret_cast<uintptr_t>(store.data()) % 64) % 64;
    return surface_create_over(store.data() + to_line + offset, c.width, c.height, c.mode);
}

void apply_scene(surface& s, const scene& c, const std::vector<uint8_t>& contents) {
    s.clip_left = c.clip_left;
    s.clip_top = c.clip_top;
    s.clip_right = c.clip_right;
    s.clip_bottom = c.clip_bottom;
    s.view_origin_x = c.origin_x;
    s.view_origin_y = c.origin_y;
    s.coord_mode = coordinate_mode(c.coord_mode);
    s.scale_x = c.scale_x;
    s.scale_y = c.scale_y;
    s.shift_x = c.shift_x;
    s.shift_y = c.shift_y;
    s.blend_off = c.blend_off;
    s.last_x = c.last_x;
    s.last_y = c.last_y;
    s.fg_colour = c.fg;
    // Copies as many bytes as contents holds, so the caller must have sized it to the surface.
    std::memcpy(s.pixels, contents.data(), contents.size());
}

// Draws one random operation on whatever the destination is; the same draws from the same seed give the
// same operation.
std::string random_operation(const scene& c, uint32_t seed) {
    // Has a generator of its own, so the caller's sequence moves on by just the seed, however many
    // values the operation uses up.
    random_source op;
    op.rng.seed(seed);
    std::ostringstream what;
    // Eight in ten operations are lines or boxes through draw_line; fill_rect and fill_box get one
    // in ten each.
    const int32_t choice = op.between(0, 9);
    if (choice < 8) {
        // Drawn into variables one after another, because the order in which function arguments
        // are evaluated is not fixed, and with it the meaning of a seed.
        float x1 = op.coordinate(c.width), y1 = op.coordinate(c.height);
        float x2 = op.coordinate(c.width), y2 = op.coordinate(c.height);
        if (op.chance(35))
            y2 = y1; // axis-aligned lines are the ones with a shortcut
        else if (op.chance(35))
            x2 = x1;
        // Now and then both ends fall together, the single-point case.
        if (op.chance(5)) {
            x2 = x1;
            y2 = y1;
        }
        // Mostly the known kinds 0 to 2; the remaining 5 in 100 range from -1 to 4 and so include
        // unknown ones.
        const int32_t kind = op.chance(95) ? (op.chance(60) ? 0 : op.between(1, 2)) : op.between(-1, 4);
        const int32_t passed =
            op.chance(60) ? (bench_passed | (op.chance(30) ? line_style_given : 0)) : op.between(0, 31);
        const int32_t colour = static_cast<int32_t>(op.colour(c.mode));
        const int32_t style = op.style();
        what << "draw_line(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ", 0x" << std::hex << colour
             << std::dec << ", " << kind << ", 0x" << std::hex << style << std::dec << ", " << passed << ")";
        draw_line(x1, y1, x2, y2, colour, kind, style, passed);
    } else if (choice == 8) {
        // fill_rect gets physical pixels on the surface with the corners in order, so they are
        // drawn within its size and sorted. fill_box below gets any coordinates in any order.
        int32_t x1 = op.between(0, c.width - 1), x2 = op.between(0, c.width - 1);
        int32_t y1 = op.between(0, c.height - 1), y2 = op.between(0, c.height - 1);
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        const uint32_t colour = op.colour(c.mode);
        what << "fill_rect(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ", 0x" << std::hex << colour
             << ")";
        fill_rect(x1, y1, x2, y2, colour);
    } else {
        const float x1 = op.coordinate(c.width), y1 = op.coordinate(c.height);
        const float x2 = op.coordinate(c.width), y2 = op.coordinate(c.height);
        const uint32_t colour = op.colour(c.mode);
        what << "fill_box(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ", 0x" << std::hex << colour
             << ")";
        fill_box(x1, y1, x2, y2, colour);
    }
    return what.str();
}

} // namespace

TEST_F(draw, shortcuts_give_exactly_what_the_pixel_by_pixel_path_gives) {
    random_source r;
    int64_t operations = 0;
    int64_t scenes = 0;
    while (operations < 120000) {
        const scene c = random_scene(r);
        // Starts the registry again for each scene, so that the surfaces of some 2000 scenes do
        // not pile up.
        surface_registry_init();
        // Declared in the loop body so that it lives as long as the surface that may lie over it
        // is drawn on.
        std::vector<uint8_t> off_line;
        const int32_t fast_index = fast_surface(r, c, off_line);
        const int32_t plain_index = surface_create(c.width, c.height, c.mode);
        ASSERT_GT(fast_index, 0);
        ASSERT_GT(plain_index, 0);
        surface& fast = *surface_at(fast_index);
        surface& plain = *surface_at(plain_index);
        const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * fast.pixel_bytes;
        std::vector<uint8_t> contents(bytes);
        for (auto& b : contents)
            b = static_cast<uint8_t>(r.between(0, 255));
        // Keeps the starting bytes within the colours of the depth; on a 32-bit surface any word
        // is a possible pixel.
        if (c.mode != 32)
            for (auto& b : contents)
                b &= static_cast<uint8_t>(fast.colour_mask);
        apply_scene(fast, c, contents);
        apply_scene(plain, c, contents);
        ++scenes;
        // The contents are not restored between operations, so later ones draw and blend over what
        // earlier ones left.
        for (int32_t k = 0; k < 60; ++k, ++operations) {
            // Drawn once and used for both calls, which is what makes the two operations the same.
            const uint32_t seed = static_cast<uint32_t>(r.rng());
            select_destination(-fast_index);
            force_plain_drawing(false);
            const std::string what = random_operation(c, seed);
            select_destination(-plain_index);
            force_plain_drawing(true);
            random_operation(c, seed);
            force_plain_drawing(false);
            // Compares the whole store and not just the view port, so a write outside it counts as
            // a difference too.
            const bool same_pixels = std::memcmp(fast.pixels, plain.pixels, bytes) == 0;
            // Compared as bytes, which tells 0.0 from -0.0 and lets equal NaNs match.
            const bool same_point = std::memcmp(&fast.last_x, &plain.last_x, sizeof(float)) == 0 &&
                                    std::memcmp(&fast.last_y, &plain.last_y, sizeof(float)) == 0;
            if (!same_pixels || !same_point || fast.last_colour != plain.last_colour) {
                FAIL() << "scene " << scenes << ": mode " << c.mode << ", " << c.width << " x " << c.height
                       << ", view " << c.clip_left << "," << c.clip_top << "-" << c.clip_right << ","
                       << c.clip_bottom << ", coord mode " << int(c.coord_mode) << ", origin " << c.origin_x
                       << "," << c.origin_y << ", scale " << c.scale_x << "," << c.scale_y << ", shift "
                       << c.shift_x << "," << c.shift_y << ", blend off " << int(c.blend_off) << "\n  "
                       << what << "\n  pixels " << (same_pixels ? "same" : "differ") << ", last point "
                       << (same_point ? "same" : "differs") << ", last colour " << fast.last_colour << " vs "
                       << plain.last_colour;
            }
        }
    }
    EXPECT_GE(operations, 100000);
}

TEST_F(draw, planned_lines_and_reads_give_exactly_what_draw_line_and_read_point_give) {
    random_source r;
    int64_t planned_lines = 0, planned_reads = 0;
    for (int32_t scenes = 0; scenes < 3000; ++scenes) {
        const scene c = random_scene(r);
        surface_registry_init();
        std::vector<uint8_t> off_line;
        const int32_t fast_index = fast_surface(r, c, off_line);
        const int32_t plain_index = surface_create(c.width, c.height, c.mode);
        ASSERT_GT(fast_index, 0);
        ASSERT_GT(plain_index, 0);
        surface& fast = *surface_at(fast_index);
        surface& plain = *surface_at(plain_index);
        const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * fast.pixel_bytes;
        std::vector<uint8_t> contents(bytes);
        // Not masked here, so on the shallow depths planned reads also meet bytes with stray bits.
        for (auto& b : contents)
            b = static_cast<uint8_t>(r.between(0, 255));
        apply_scene(fast, c, contents);
        apply_scene(plain, c, contents);
        // Equal ends make the planned line a single pixel in each row.
        const float x1 = r.coordinate(c.width), x2 = r.chance(30) ? x1 : r.coordinate(c.width);
        const int32_t colour = static_cast<int32_t>(r.colour(c.mode));
        select_destination(-fast_index);
        select_source(-fast_index);
        // The plan fixes the ends and the colour once; the loop below then draws it at 40
        // different heights, which is the only thing left to vary.
        const horizontal_line_plan line = plan_horizontal_line(x1, x2, colour);
        const float read_x = r.coordinate(c.width);
        const pixel_read_plan read = plan_pixel_read(read_x);
        // Plans exist only for one-byte pixels in physical coordinates. A null destination or
        // source says that there is none, and the scene is then skipped.
        const bool plannable = fast.pixel_bytes == 1 && fast.coord_mode == coordinate_mode::physical;
        ASSERT_EQ(line.destination != nullptr, plannable);
        ASSERT_EQ(read.source != nullptr, plannable);
        if (!plannable) continue;
        for (int32_t k = 0; k < 40; ++k) {
            const float y = r.coordinate(c.height);
            if (r.chance(5)) pending_error.store(7); // every draw must then leave everything as it is
            select_destination(-fast_index);
            draw_planned_line(line, y);
            select_destination(-plain_index);
            force_plain_drawing(true);
            draw_line(x1, y, x2, y, colour, 0, 0, bench_passed);
            force_plain_drawing(false);
            // Cleared before the next round, so that a raised error affects only this pair of
            // lines.
            pending_error.store(0);
            ++planned_lines;
            ASSERT_EQ(std::memcmp(fast.pixels, plain.pixels, bytes), 0)
                << "line " << x1 << " to " << x2 << " at " << y << " colour " << colour;
            // Covers last_x and last_y in one go, which relies on the two floats lying next to
            // each other in surface.
            ASSERT_EQ(std::memcmp(&fast.last_x, &plain.last_x, 2 * sizeof(float)), 0);
            ASSERT_EQ(fast.last_colour, plain.last_colour);

            const float read_y = r.coordinate(c.height);
            // The plan was made with the fast surface as source and keeps reading it, while
            // read_point_any reads the plain one. Their pixels have just been found equal, so the
            // answers must be equal too.
            select_source(-plain_index);
            const double expected = read_point_any(read_x, read_y, 1);
            const double got = read_planned_pixel(read, read_y);
            ++planned_reads;
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "read at " << read_x << ", " << read_y;
        }
    }
    // Shows that enough scenes allowed a plan. Three of four modes and one of three coordinate
    // modes do, so about 30000 of the 120000 rounds are expected.
    EXPECT_GT(planned_lines, 20000);
    EXPECT_GT(planned_reads, 20000);
}

TEST_F(draw, the_one_comparison_row_test_is_exact_at_the_ends_of_the_32_bit_range) {
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -2, -1, 0, 1, 51, 199, 200, INT32_MAX - 1, INT32_MAX};
    for (int32_t top : edges)
        for (int32_t bottom : edges) {
            // Counted in 64 bits, since the full range has 2^32 rows, one more than 32 bits can
            // hold. A bottom above the top gives 0 rows, which no row may match.
            const int64_t rows = std::max<int64_t>(int64_t(bottom) - top + 1, 0);
            if (rows > UINT32_MAX) continue; // the one range no plan is made for
            for (int32_t row : edges)
                ASSERT_EQ(row_within(row, top, static_cast<uint32_t>(rows)), top <= row && row <= bottom)
                    << row << " in " << top << ".." << bottom;
        }
}

namespace {

// fill_run at each width, from code built for that width.
[[with_stores_64]] void fill_run_64(uint8_t* p, uint8_t value, std::size_t count) {
    fill_run<store_bytes_avx512>(p, value, count);
}
[[with_stores_32]] void fill_run_32(uint8_t* p, uint8_t value, std::size_t count) {
    fill_run<store_bytes_avx2>(p, value, count);
}
// Carries no attribute: this is the width that the test below expects to run on every machine.
void fill_run_16(uint8_t* p, uint8_t value, std::size_t count) {
    fill_run<store_bytes_sse2>(p, value, count);
}

} // namespace

TEST_F(draw, vector_row_fills_set_exactly_the_bytes_memset_sets_at_every_width) {
    struct width {
        int32_t bytes;
        // A pointer to one of the wrappers above, so that a single loop can test all widths.
        void (*fill)(uint8_t*, uint8_t, std::size_t);
    };
    const width widths[] = {
        {store_bytes_sse2, fill_run_16}, {store_bytes_avx2, fill_run_32}, {store_bytes_avx512, fill_run_64}};
    std::mt19937 rng(16122026);
    int32_t widths_run = 0;
    for (const width& w : widths) {
        if (!store_width_supported(w.bytes)) continue;
        ++widths_run;
        std::vector<uint8_t> got(1024 + 256), expected(got.size());
        // Every start within two cache lines with every length up to a few stores, then random runs.
        auto compare = [&](std::size_t start, std::size_t count) {
            // Both buffers get the same fresh random bytes, so a fill that writes one byte too
            // far, or too few, differs from memset's result.
            for (std::size_t i = 0; i < got.size(); ++i)
                got[i] = expected[i] = static_cast<uint8_t>(rng());
            const uint8_t value = static_cast<uint8_t>(rng());
            w.fill(got.data() + start, value, count);
            std::memset(expected.data() + start, value, count);
            ASSERT_EQ(got, expected) << w.bytes << "-byte stores, start " << start << ", count " << count;
        };
        // 128 starts cover every position relative to a 64-byte line, wherever the vector begins.
        // Lengths go from 0 to one byte past four stores, for 16-byte stores 0 to 65.
        for (std::size_t start = 0; start < 128; ++start)
            for (std::size_t count = 0; count <= 4 * std::size_t(w.bytes) + 1; ++count)
                compare(start, count);
        for (int32_t k = 0; k < 20000; ++k) {
            const std::size_t start = rng() % 256;
            // The + 1 lets a run reach the very end of the buffer.
            compare(start, rng() % (got.size() - start + 1));
        }
    }
    // Guards against a width being skipped by mistake: the number tested must fit the widest store
    // the machine reports, and the 16-byte one is included each time.
    EXPECT_EQ(widths_run, widest_store_bytes() == store_bytes_avx512 ? 3
                          : widest_store_bytes() == 32               ? 2
                                                                     : 1);
}
