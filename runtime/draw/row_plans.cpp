// Plans for lines and pixel reads repeated at changing rows: the row-independent half of draw_line's and
// read_point's work on 1-byte surfaces with physical coordinates.
#include "draw/row_plans.h"

#include "draw/plain_path.h"

#include <cstdint>

namespace zantrel {

namespace {
// Rows from top to bottom inclusive, 0 when top > bottom. Only the full 32-bit range (2^32 rows) does
// not fit, and no view port spans it: a plan for it is not made.
int64_t rows_between(int32_t top, int32_t bottom) {
    const int64_t rows = int64_t(bottom) - int64_t(top) + 1;
    return rows > 0 ? rows : 0;
}
constexpr int64_t most_rows = UINT32_MAX;
} // namespace

horizontal_line_plan plan_horizontal_line(float x1, float x2, int32_t colour) {
    horizontal_line_plan p{};
    surface* s = registry.destination;
    if (s == nullptr || s->pixel_bytes != 1 || s->coord_mode != coordinate_mode::physical || plain_drawing())
        return p;
    const int64_t rows = rows_between(s->clip_top, s->clip_bottom);
    if (rows > most_rows) return p;
    p.destination = s;
    p.row_bytes = s->width;
    p.top = s->clip_top;
    p.x2 = x2;
    p.colour = static_cast<uint32_t>(colour);
    p.value = static_cast<uint8_t>(p.colour & s->colour_mask);
    const int32_t ax = round_nearest(x1), bx = round_nearest(x2);
    int32_t lo = ax < bx ? ax : bx;
    int32_t hi = ax < bx ? bx : ax;
    if (hi < s->clip_left || lo > s->clip_right) return p;
    if (lo < s->clip_left) lo = s->clip_left;
    if (hi > s->clip_right) hi = s->clip_right;
    p.columns = static_cast<uint8_t*>(s->pixels) + lo;
    p.count = static_cast<std::size_t>(hi - lo) + 1;
    p.rows = static_cast<uint32_t>(rows);
    return p;
}

pixel_read_plan plan_pixel_read(float x) {
    pixel_read_plan p{};
    const surface* s = registry.source;
    if (s == nullptr || s->pixel_bytes != 1 || s->coord_mode != coordinate_mode::physical) return p;
    const int64_t rows = rows_between(s->clip_top, s->clip_bottom);
    if (rows > most_rows) return p;
    p.source = s;
    p.row_bytes = s->width;
    p.mask = s->colour_mask;
    const int32_t column = round_nearest(x);
    if (column < s->clip_left || column > s->clip_right) return p;
    p.top = s->clip_top;
    p.rows = static_cast<uint32_t>(rows);
    p.column = static_cast<const uint8_t*>(s->pixels) + column;
    return p;
}

} // namespace zantrel
