// Module draw (floor 4) -- drawing on the destination surface.
//   Owns:  coordinate mapping and clipping, lines, boxes and fills, pixel writes for every depth, reads.
//   Runs:  on the program thread, at full speed: the benchmark's measured path goes through here.
//   Touches: surfaces and below.
//
// Line drawing: the segment rasteriser with its single-precision minor-axis accumulator and 16-bit style,
// the box forms, and draw_line itself. Solid horizontal and vertical runs that replace what is under them
// are written as runs; everything else goes pixel by pixel.
#include "draw/line.h"

#include "core/errors.h"
#include "core/flags.h"
#include "draw/clip.h"
#include "draw/coordinates.h"
#include "draw/pixel_write.h"
#include "draw/plain_path.h"

#include <bit>
#include <cstdlib>
#include <utility>

namespace zantrel {

namespace {

// Rasterises a clipped segment one pixel at a time, the pattern rotated past the skipped pixels.
void rasterise(surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t skip, uint32_t colour,
               uint32_t style) {
    const uint32_t low = style & 0xFFFFu;
    uint32_t pattern = std::rotl((low << 16) | low, skip & 15);
    const int32_t dx = std::abs(x1 - x2);
    const int32_t dy = std::abs(y1 - y2);
    // The accumulator may drift on very long lines; a pixel that would leave the surface is dropped
    // rather than written outside the store.
    const int32_t width = s.width, height = s.height;
    if (dx > dy) {
        float f = static_cast<float>(y1);
        const float slope = static_cast<float>(y2 - y1) / static_cast<float>(dx);
        const int32_t step = x2 >= x1 ? 1 : -1;
        int32_t x = x1;
        for (int32_t i = 0; i <= dx; ++i) {
            const int32_t y = round_half_away(f);
            pattern = std::rotl(pattern, 1);
            if ((pattern & 1) && y >= 0 && y < height) put_pixel(s, x, y, colour);
            x += step;
            f += slope;
        }
    } else {
        float f = static_cast<float>(x1);
        float slope = 0.0f;
        int32_t step = 1;
        if (dy != 0) {
            slope = static_cast<float>(x2 - x1) / static_cast<float>(dy);
            step = y2 >= y1 ? 1 : -1;
        }
        int32_t y = y1;
        for (int32_t i = 0; i <= dy; ++i) {
            const int32_t x = round_half_away(f);
            pattern = std::rotl(pattern, 1);
            if ((pattern & 1) && x >= 0 && x < width) put_pixel(s, x, y, colour);
            y += step;
            f += slope;
        }
    }
}

int32_t clamp_to(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A segment along one axis: clipping reduces to clamping on that axis, and with a solid style that
// replaces the pixels under it the whole run is written at once. Gives the same pixels as the
// pixel-by-pixel path, which the randomized fast-versus-plain test holds it to.
void axis_segment(surface& s, pixel_point a, pixel_point b, bool vertical, uint32_t colour, uint32_t style) {
    int32_t a_run = a.x, b_run = b.x, across = a.y;
    int32_t run_lo = s.clip_left, run_hi = s.clip_right, across_lo = s.clip_top, across_hi = s.clip_bottom;
    if (vertical) {
        a_run = a.y;
        b_run = b.y;
        across = a.x;
        std::swap(run_lo, across_lo);
        std::swap(run_hi, across_hi);
    }
    if (across < across_lo || across > across_hi) return;
    if ((a_run < run_lo && b_run < run_lo) || (a_run > run_hi && b_run > run_hi)) return;
    const int32_t from = clamp_to(a_run, run_lo, run_hi);
    const int32_t to = clamp_to(b_run, run_lo, run_hi);
    if ((style & 0xFFFFu) == 0xFFFFu && run_replaces(s, colour)) {
        const int32_t lo = from < to ? from : to;
        const int32_t count = (from < to ? to - from : from - to) + 1;
        if (vertical)
            write_run(s, across, lo, count, true, colour);
        else
            write_run(s, lo, across, count, false, colour);
        return;
    }
    if (s.pixel_bytes == 4 && !s.blend_off && (colour >> 24) == 0) return; // nothing would change
    // The cut in front of the first endpoint; 64 bits because the endpoint may be far away.
    const int64_t cut = static_cast<int64_t>(a_run) - from;
    const int32_t skip = static_cast<int32_t>(cut < 0 ? -cut : cut);
    if (vertical)
        rasterise(s, across, from, across, to, skip, colour, style);
    else
        rasterise(s, from, across, to, across, skip, colour, style);
}

// Segment between mapped endpoints: axis-aligned ones through axis_segment, the rest clipped and
// rasterised pixel by pixel.
void mapped_segment(surface& s, pixel_point a, pixel_point b, uint32_t colour, uint32_t style) {
    if (!plain_drawing()) {
        if (a.y == b.y) return axis_segment(s, a, b, false, colour, style);
        if (a.x == b.x) return axis_segment(s, a, b, true, colour, style);
    }
    const clipped_segment c =
        clip_segment(a.x, a.y, b.x, b.y, s.clip_left, s.clip_top, s.clip_right, s.clip_bottom);
    if (!c.visible) return;
    rasterise(s, c.x1, c.y1, c.x2, c.y2, c.style_skip, colour, style);
}

} // namespace

void draw_segment(surface& s, float x1, float y1, float x2, float y2, uint32_t colour, uint32_t style) {
    mapped_segment(s, map_point(s, x1, y1), map_point(s, x2, y2), colour, style);
}

void draw_segment(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t style) {
    draw_segment(*registry.destination, x1, y1, x2, y2, colour, style);
}

void fill_box(surface& s, float x1, float y1, float x2, float y2, uint32_t colour) {
    pixel_point a = map_point(s, x1, y1);
    pixel_point b = map_point(s, x2, y2);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    if (b.x < s.clip_left || a.x > s.clip_right || b.y < s.clip_top || a.y > s.clip_bottom) return;
    a.x = clamp_to(a.x, s.clip_left, s.clip_right);
    a.y = clamp_to(a.y, s.clip_top, s.clip_bottom);
    b.x = clamp_to(b.x, s.clip_left, s.clip_right);
    b.y = clamp_to(b.y, s.clip_top, s.clip_bottom);
    fill_rect(s, a.x, a.y, b.x, b.y, colour);
}

void fill_box(float x1, float y1, float x2, float y2, uint32_t colour) {
    fill_box(*registry.destination, x1, y1, x2, y2, colour);
}

void draw_line_any(float x1, float y1, float x2, float y2, int32_t colour, int32_t kind, int32_t style,
                   int32_t passed) {
    if (error_pending()) return;
    surface& s = *registry.destination;
    if (s.is_text) {
        raise_error(5);
        return;
    }
    if (passed & line_first_given) {
        if (passed & line_first_relative) {
            x1 += s.last_x;
            y1 += s.last_y;
        }
        s.last_x = x1;
        s.last_y = y1;
    } else {
        x1 = s.last_x;
        y1 = s.last_y;
    }
    if (passed & line_second_relative) {
        x2 += s.last_x;
        y2 += s.last_y;
    }
    s.last_x = x2;
    s.last_y = y2;
    if (kind < int32_t(line_kind::line) || kind > int32_t(line_kind::filled_box)) return;
    const uint32_t c = (passed & line_colour_given) ? static_cast<uint32_t>(colour) : s.fg_colour;
    s.last_colour = c;
    const uint32_t pattern = (passed & line_style_given) ? static_cast<uint32_t>(style) : solid_style;
    switch (line_kind(kind)) {
    case line_kind::filled_box:
        fill_box(s, x1, y1, x2, y2, c);
        break;
    case line_kind::line:
        draw_segment(s, x1, y1, x2, y2, c, pattern);
        break;
    case line_kind::box:
        draw_segment(s, x1, y1, x2, y1, c, pattern);
        draw_segment(s, x2, y1, x2, y2, c, pattern);
        draw_segment(s, x2, y2, x1, y2, c, pattern);
        draw_segment(s, x1, y2, x1, y1, c, pattern);
        break;
    }
}

} // namespace zantrel
