// The segment clipper: an endpoint outside the view port is moved onto the first edge, in a fixed order,
// whose intersection lies within the neighbouring edges.
#include "draw/clip.h"

#include "draw/coordinates.h"

#include <cmath>
#include <cstdlib>

namespace zantrel {

namespace {

bool inside(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

// Rounds an intersection to single precision first, then to the nearest pixel.
int32_t to_pixel(double v) {
    return round_nearest(static_cast<float>(v));
}

// Moves (px, py), which lies outside, along the direction to (qx, qy) onto an edge. A zero divisor
// gives an infinite slope with the numerator's sign, which is what the edge tests rely on.
bool move_onto_edge(int32_t& px, int32_t& py, int32_t qx, int32_t qy, int32_t left, int32_t top,
                    int32_t right, int32_t bottom) {
    const double x = px, y = py;
    const double sx = (static_cast<double>(qx) - x) / std::fabs(static_cast<double>(qy) - y);
    const double sy = (static_cast<double>(qy) - y) / std::fabs(static_cast<double>(qx) - x);
    if (x > right && sx < 0) {
        const double yi = y + (x - right) * sy;
        if (yi >= top && yi <= bottom) {
            px = right;
            py = to_pixel(yi);
            return true;
        }
    }
    if (x < left && sx > 0) {
        const double yi = y + (left - x) * sy;
        if (yi >= top && yi <= bottom) {
            px = left;
            py = to_pixel(yi);
            return true;
        }
    }
    if (y < top && sy > 0) {
        const double xi = x + (top - y) * sx;
        if (xi >= left && xi <= right) {
            px = to_pixel(xi);
            py = top;
            return true;
        }
    }
    if (y > bottom && sy < 0) {
        const double xi = x + (y - bottom) * sx;
        if (xi >= left && xi <= right) {
            px = to_pixel(xi);
            py = bottom;
            return true;
        }
    }
    return false;
}

} // namespace

clipped_segment clip_segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top,
                             int32_t right, int32_t bottom) {
    clipped_segment r{false, x1, y1, x2, y2, 0};
    if (inside(x1, y1, left, top, right, bottom)) {
        if (x1 == x2 && y1 == y2) {
            r.visible = true;
            return r;
        }
    } else {
        if (x1 == x2 && y1 == y2) return r;
        if ((x1 < left && x2 < left) || (x1 > right && x2 > right) || (y1 < top && y2 < top) ||
            (y1 > bottom && y2 > bottom))
            return r;
        if (!move_onto_edge(r.x1, r.y1, x2, y2, left, top, right, bottom)) return r;
        // Differences taken in 64 bits: far-away endpoints must not overflow.
        const int64_t skip_x = std::llabs(static_cast<int64_t>(x1) - r.x1);
        const int64_t skip_y = std::llabs(static_cast<int64_t>(y1) - r.y1);
        r.style_skip = static_cast<int32_t>(skip_x > skip_y ? skip_x : skip_y);
    }
    if (!inside(x2, y2, left, top, right, bottom) &&
        !move_onto_edge(r.x2, r.y2, r.x1, r.y1, left, top, right, bottom))
        return r;
    r.visible = true;
    return r;
}

} // namespace zantrel
