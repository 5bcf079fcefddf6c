// Pixel reads from the source surface, the one-argument last-point query, and the single-point draws.
#include "draw/pixel_access.h"

#include "core/errors.h"
#include "core/flags.h"
#include "draw/coordinates.h"
#include "draw/pixel_write.h"
#include "platform/precision.h"

#include <cmath>

namespace zantrel {

uint32_t get_pixel(int32_t x, int32_t y) {
    return get_pixel(*registry.source, x, y);
}

namespace {

// The one-argument form: where the last graphics point of the destination is.
double last_point_query(float selector) {
    const surface& d = *registry.destination;
    if (d.is_text) {
        raise_error(5);
        return 0.0;
    }
    // Ties go to even, so a selector of 0.5 picks case 0, while 1.5 and 2.5 both pick case 2.
    const int32_t n = round_nearest(selector);
    switch (n) {
    case 0:
    case 1: {
        float v = n == 0 ? d.last_x : d.last_y;
        if (d.coord_mode == coordinate_mode::logical_window) {
            // Scaled and shifted in two single-precision steps, as map_point does it, but the view
            // origin is left out, so the result is relative to the view port.
            const float scaled = v * (n == 0 ? d.scale_x : d.scale_y);
            v = scaled + (n == 0 ? d.shift_x : d.shift_y);
        }
        return round_nearest(v);
    }
    case 2:
        return d.last_x;
    case 3:
        return d.last_y;
    default:
        raise_error(5);
        return 0.0;
    }
}

// Logical to physical in extended precision, as the single-point draw does it.
int32_t map_extended(float v, float scale, float shift, int32_t origin) {
    // Product and sum stay in extended precision and are rounded once, to the integer. map_point
    // rounds each to single precision first, so the two can land on neighbouring pixels for the
    // same input.
    const platform::extended exact = platform::extended(v) * scale + shift;
    return add_wrapping(static_cast<int32_t>(platform::nearest_int64(exact)), origin);
}

} // namespace

double read_point_any(float x, float y, int32_t passed) {
    // Here x is the selector and y is ignored; the answer comes from the destination, not from the
    // source read below.
    if (passed == 0) return last_point_query(x);
    const surface& s = *registry.source;
    if (s.is_text) {
        raise_error(5);
        return 0.0;
    }
    const pixel_point p = map_point(s, x, y);
    // get_pixel checks nothing, so this test must come first. Stored values are unsigned and fit a
    // double exactly, so -1 cannot be mistaken for a pixel.
    if (p.x < s.clip_left || p.x > s.clip_right || p.y < s.clip_top || p.y > s.clip_bottom) return -1.0;
    return static_cast<double>(get_pixel(s, p.x, p.y));
}

void plot_point(float x, float y, int32_t colour, int32_t passed) {
    if (error_pending()) return;
    surface& s = *registry.destination;
    if (s.mode_number == 0) {
        raise_error(5);
        return;
    }
    // The last point is kept in the caller's units, so the offset is added before any mapping.
    if (passed & plot_relative) {
        x += s.last_x;
        y += s.last_y;
    }
    // Stored unrounded and ahead of the bounds tests, so a point that draws nothing still moves
    // the last point.
    s.last_x = x;
    s.last_y = y;
    const uint32_t c = (passed & plot_colour_given) ? static_cast<uint32_t>(colour) : s.fg_colour;
    s.last_colour = c;
    if (s.coord_mode == coordinate_mode::physical) {
        const int32_t px = round_nearest(x), py = round_nearest(y);
        if (px >= 0 && px < s.width && py >= 0 && py < s.height) put_pixel(s, px, py, c);
        return;
    }
    int32_t px, py;
    if (s.coord_mode == coordinate_mode::logical_window) {
        px = map_extended(x, s.scale_x, s.shift_x, s.view_origin_x);
        py = map_extended(y, s.scale_y, s.shift_y, s.view_origin_y);
    } else {
        px = add_wrapping(round_nearest(x), s.view_origin_x);
        py = add_wrapping(round_nearest(y), s.view_origin_y);
    }
    if (px >= s.clip_left && px <= s.clip_right && py >= s.clip_top && py <= s.clip_bottom)
        put_pixel(s, px, py, c);
}

void plot_point_bg(float x, float y, int32_t colour, int32_t passed) {
    if (error_pending()) return;
    if (!(passed & plot_colour_given)) {
        colour = static_cast<int32_t>(registry.destination->bg_colour);
        // Without this bit plot_point would ignore the colour and use the foreground.
        passed |= plot_colour_given;
    }
    plot_point(x, y, colour, passed);
}

} // namespace zantrel
