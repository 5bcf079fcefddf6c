// Lines, box outlines and filled boxes on the destination surface, in the caller's coordinates.
#pragma once
#include "core/errors.h"
#include "core/flags.h"
#include "draw/coordinates.h"
#include "draw/pixel_write.h"
#include "draw/plain_path.h"
#include "surfaces/surface.h"

#include <cstddef>
#include <cstdint>

namespace zantrel {

// Bits of draw_line's passed mask.
constexpr int32_t line_first_given = 1;     // else the line starts at the last point
constexpr int32_t line_second_relative = 2; // second point is an offset from the first
constexpr int32_t line_first_relative = 4;  // first point is an offset from the last point
constexpr int32_t line_colour_given = 8;    // else the foreground colour
constexpr int32_t line_style_given = 16;    // else solid

constexpr uint32_t solid_style = 0xFFFF;

// What draw_line draws between its two points; the caller passes it as a plain number.
enum class line_kind : int32_t { line = 0, box = 1, filled_box = 2 };

// Every form of draw_line, without the shortcut for the commonest one.
void draw_line_any(float x1, float y1, float x2, float y2, int32_t colour, int32_t kind, int32_t style,
                   int32_t passed);

// kind 0 line, 1 box outline, 2 filled box; any other kind only moves the last point. Inline so that
// the main module's solid horizontal lines on a 1-byte screen cost a few tests and one memset; the
// result is the same as draw_line_any's.
inline void draw_line(float x1, float y1, float x2, float y2, int32_t colour, int32_t kind, int32_t style,
                      int32_t passed) {
    if (error_pending()) return;
    surface& s = *registry.destination;
    constexpr int32_t point_bits =
        line_first_given | line_second_relative | line_first_relative | line_colour_given;
    if (kind == int32_t(line_kind::line) && (passed & point_bits) == (line_first_given | line_colour_given) &&
        (!(passed & line_style_given) || (style & 0xFFFF) == 0xFFFF) &&
        s.coord_mode == coordinate_mode::physical && s.pixel_bytes == 1 && !plain_drawing()) {
        const int32_t y = round_nearest(y1);
        if (y == round_nearest(y2)) {
            s.last_x = x2;
            s.last_y = y2;
            s.last_colour = static_cast<uint32_t>(colour);
            if (y < s.clip_top || y > s.clip_bottom) return;
            const int32_t ax = round_nearest(x1), bx = round_nearest(x2);
            int32_t lo = ax < bx ? ax : bx;
            int32_t hi = ax < bx ? bx : ax;
            if (hi < s.clip_left || lo > s.clip_right) return;
            if (lo < s.clip_left) lo = s.clip_left;
            if (hi > s.clip_right) hi = s.clip_right;
            uint8_t* row = static_cast<uint8_t*>(s.pixels) + static_cast<std::size_t>(y) * s.width;
            fill_bytes(row + lo, static_cast<uint8_t>(static_cast<uint32_t>(colour) & s.colour_mask),
                       static_cast<std::size_t>(hi - lo) + 1);
            return;
        }
    }
    draw_line_any(x1, y1, x2, y2, colour, kind, style, passed);
}

// One styled segment between logical endpoints, mapped and clipped to the view port. The style is a
// 16-bit pattern, most significant bit for the first pixel.
void draw_segment(surface& s, float x1, float y1, float x2, float y2, uint32_t colour, uint32_t style);
void draw_segment(float x1, float y1, float x2, float y2, uint32_t colour, uint32_t style);

// Rectangle between logical corners in any order, clipped to the view port.
void fill_box(surface& s, float x1, float y1, float x2, float y2, uint32_t colour);
void fill_box(float x1, float y1, float x2, float y2, uint32_t colour);

} // namespace zantrel
