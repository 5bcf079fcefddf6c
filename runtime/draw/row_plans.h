// Lines and pixel reads repeated at changing rows, as a loop that sweeps the screen makes them: what does
// not depend on the row (the selection, its depth, coordinate mode, view port, columns and colour) is
// checked once into a plan, and each line or read then costs a row test and the store or load itself.
#pragma once
#include "core/errors.h"
#include "draw/coordinates.h"
#include "draw/pixel_write.h"
#include "surfaces/surface.h"

#include <cstddef>
#include <cstdint>

namespace zantrel {

// draw_line(x1, y, x2, y, colour, 0, 0, line_first_given | line_colour_given) for any y.
struct horizontal_line_plan {
    surface* destination; // null: the plan does not apply, call draw_line
    uint8_t* columns;     // row 0's first visible column
    std::size_t count;    // visible columns
    std::size_t row_bytes;
    int32_t top;   // first row inside the view port
    uint32_t rows; // rows inside the view port from top on; 0 when no column is visible
    float x2;
    uint32_t colour;
    uint8_t value; // the colour as stored
};

// True when row lies in [top, top + rows): one unsigned comparison, exact for every 32-bit row as long as
// top + rows - 1 is a 32-bit number (the row below the last one cannot wrap around to meet it).
inline bool row_within(int32_t row, int32_t top, uint32_t rows) {
    return static_cast<uint32_t>(row) - static_cast<uint32_t>(top) < rows;
}

// Plans the line on the destination: applies to 1-byte surfaces with physical coordinates (and not while
// the plain path is forced). The plan holds until a runtime operation other than draw_planned_line,
// read_planned_pixel and statement_check runs, for any of them may change the selections or a surface.
horizontal_line_plan plan_horizontal_line(float x1, float x2, int32_t colour);

// Exactly what the planned draw_line does at y, whose row (y rounded to the nearest integer) the caller
// already knows: nothing while an error is pending, else the last point and colour, and the row's
// visible columns.
inline void draw_planned_line_at_row(const horizontal_line_plan& p, float y, int32_t row) {
    if (error_pending()) return;
    surface& s = *p.destination;
    s.last_x = p.x2;
    s.last_y = y;
    s.last_colour = p.colour;
    if (!row_within(row, p.top, p.rows)) return;
    fill_bytes(p.columns + static_cast<std::size_t>(row) * p.row_bytes, p.value, p.count);
}

// The same for any y.
inline void draw_planned_line(const horizontal_line_plan& p, float y) {
    draw_planned_line_at_row(p, y, round_nearest(y));
}

// read_point(x, y, 1) for any y.
struct pixel_read_plan {
    const surface* source; // null: the plan does not apply, call read_point
    const uint8_t* column; // row 0's pixel in the read column
    std::size_t row_bytes;
    int32_t top;   // first row inside the view port
    uint32_t rows; // rows inside the view port from top on; 0 when the column is outside it
    uint32_t mask;
};

// Plans the read on the source: applies to 1-byte surfaces with physical coordinates; holds as long as a
// horizontal_line_plan does.
pixel_read_plan plan_pixel_read(float x);

// Exactly what read_point(x, y, 1) gives for a y that rounds to row: the stored index, or -1 outside the
// view port.
inline double read_planned_pixel_at_row(const pixel_read_plan& p, int32_t row) {
    if (!row_within(row, p.top, p.rows)) return -1.0;
    return static_cast<double>(p.column[static_cast<std::size_t>(row) * p.row_bytes] & p.mask);
}

// The same for any y.
inline double read_planned_pixel(const pixel_read_plan& p, float y) {
    return read_planned_pixel_at_row(p, round_nearest(y));
}

} // namespace zantrel
