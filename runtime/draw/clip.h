// Clipping a segment between two physical pixels against an inclusive rectangle, reporting how many
// pixels were cut from the start so that the line style can carry on where it would have been.
#pragma once
#include <cstdint>

namespace zantrel {

struct clipped_segment {
    bool visible;
    int32_t x1, y1, x2, y2;
    int32_t style_skip; // pixels cut away in front of the first endpoint
};

// Moves each endpoint that lies outside the bounds onto the first edge (right, left, top, bottom) where
// the segment crosses inside; intersections in double precision.
clipped_segment clip_segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top,
                             int32_t right, int32_t bottom);

} // namespace zantrel
