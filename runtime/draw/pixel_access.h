// Reading pixels back from the source surface, the last-point query, and drawing single points.
#pragma once
#include "draw/coordinates.h"
#include "surfaces/surface.h"

#include <cstddef>
#include <cstdint>

namespace zantrel {

// Stored value at physical (x, y) of s, unchecked: the index masked on 1-byte surfaces, else the word.
inline uint32_t get_pixel(const surface& s, int32_t x, int32_t y) {
    const std::size_t at = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * s.width;
    if (s.pixel_bytes == 1) return static_cast<const uint8_t*>(s.pixels)[at] & s.colour_mask;
    return static_cast<const uint32_t*>(s.pixels)[at];
}
// The same on the source surface.
uint32_t get_pixel(int32_t x, int32_t y);

// passed != 0: the source's pixel at (x, y), -1 outside its view port. passed = 0: selector round(x) on
// the destination's last point: 0 and 1 its x and y in view pixels, 2 and 3 its logical x and y.
double read_point_any(float x, float y, int32_t passed);

// The same, inline for the main module's read after every line: physical coordinates on a 1-byte
// surface are decided here.
inline double read_point(float x, float y, int32_t passed) {
    const surface& s = *registry.source;
    if (passed != 0 && s.coord_mode == coordinate_mode::physical && s.pixel_bytes == 1) {
        const int32_t px = round_nearest(x), py = round_nearest(y);
        if (px < s.clip_left || px > s.clip_right || py < s.clip_top || py > s.clip_bottom) return -1.0;
        return static_cast<double>(get_pixel(s, px, py));
    }
    return read_point_any(x, y, passed);
}

// Bits of the plot operations' passed mask.
constexpr int32_t plot_relative = 1;     // the point is an offset from the last point
constexpr int32_t plot_colour_given = 2; // else the foreground (plot_point) or background colour

// One point in the caller's coordinates, drawn only inside the view port; moves the last point.
void plot_point(float x, float y, int32_t colour, int32_t passed);
// The same with the background colour as the default.
void plot_point_bg(float x, float y, int32_t colour, int32_t passed);

} // namespace zantrel
