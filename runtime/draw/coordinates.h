// Coordinate mapping from the caller's units to physical pixels, and the two roundings that drawing uses.
// Inline because every line, fill and pixel read passes through them.
#pragma once
#include "platform/processor.h"
#include "surfaces/surface.h"

#include <cstdint>

namespace zantrel {

// Nearest integer, ties to even (the processor's own float-to-integer conversion).
// Constant arguments are rounded at compile time.
inline int32_t round_nearest(float v) {
    return platform::nearest_int32(v);
}

// Adds or subtracts one half, then truncates toward zero. The sum is formed in double, where it is exact
// for every single-precision input, so no second rounding creeps in.
inline int32_t round_half_away(float v) {
    const double d = v;
    return static_cast<int32_t>(d < 0.0 ? d - 0.5 : d + 0.5);
}

// Sum that wraps instead of overflowing; mapped coordinates far outside the 32-bit range are not guarded.
inline int32_t add_wrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct pixel_point {
    int32_t x;
    int32_t y;
};

// Caller's coordinates to a physical pixel with the surface's coordinate mode.
inline pixel_point map_point(const surface& s, float x, float y) {
    if (s.coord_mode == coordinate_mode::physical) return {round_nearest(x), round_nearest(y)};
    if (s.coord_mode == coordinate_mode::logical_window) {
        // Product and sum each rounded to single precision before the integer rounding.
        const float px = x * s.scale_x;
        const float py = y * s.scale_y;
        x = px + s.shift_x;
        y = py + s.shift_y;
    }
    return {add_wrapping(round_nearest(x), s.view_origin_x), add_wrapping(round_nearest(y), s.view_origin_y)};
}

// The same on the destination surface.
inline pixel_point map_point(float x, float y) {
    return map_point(*registry.destination, x, y);
}

} // namespace zantrel
