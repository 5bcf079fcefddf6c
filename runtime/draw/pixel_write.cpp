// The pixel write for every depth, the 32-bit blend through the lookup tables, runs of identical pixels
// and the physical rectangle fill.
#include "draw/pixel_write.h"

#include "draw/blend_tables.h"
#include "draw/plain_path.h"

#include <algorithm>
#include <cstring>

namespace zantrel {

std::atomic<bool> drawing_plain_path{false};

void blend_pixel(uint32_t* p, uint32_t colour) {
    const uint32_t a = colour >> 24;
    if (a == 0) return;
    if (a == 255) {
        *p = colour;
        return;
    }
    // The first partial blend of the run builds the tables; every later one only tests that flag.
    if (!blend_tables_ready()) blend_tables_build();
    const uint32_t d = *p;
    if (a == 127 || a == 128) {
        // Half and half: average the channels with their low bits dropped, so no carry crosses a channel.
        *p = (((d & 0xFEFEFEu) + (colour & 0xFEFEFEu)) >> 1) | (uint32_t{alpha_table[a][d >> 24]} << 24);
        return;
    }
    const uint32_t blue = blend_table[a][colour & 0xFF][d & 0xFF];
    const uint32_t green = blend_table[a][(colour >> 8) & 0xFF][(d >> 8) & 0xFF];
    const uint32_t red = blend_table[a][(colour >> 16) & 0xFF][(d >> 16) & 0xFF];
    const uint32_t alpha = alpha_table[d >> 24][a];
    *p = blue | (green << 8) | (red << 16) | (alpha << 24);
}

void put_pixel(int32_t x, int32_t y, uint32_t colour) {
    put_pixel(*registry.destination, x, y, colour);
}

void write_run(surface& s, int32_t x, int32_t y, int32_t count, bool vertical, uint32_t colour) {
    const std::size_t at = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * s.width;
    if (s.pixel_bytes == 1) {
        const uint8_t v = static_cast<uint8_t>(colour & s.colour_mask);
        uint8_t* p = static_cast<uint8_t*>(s.pixels) + at;
        if (!vertical) {
            std::memset(p, v, static_cast<std::size_t>(count));
        } else {
            for (int32_t i = 0; i < count; ++i, p += s.width)
                *p = v;
        }
    } else {
        uint32_t* p = static_cast<uint32_t*>(s.pixels) + at;
        if (!vertical) {
            std::fill_n(p, count, colour);
        } else {
            for (int32_t i = 0; i < count; ++i, p += s.width)
                *p = colour;
        }
    }
}

namespace {

// Reference fill: each pixel through put_pixel, row by row.
void fill_rect_by_pixel(surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            put_pixel(s, x, y, colour);
}

} // namespace

void fill_rect(surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (plain_drawing() || !run_replaces(s, colour)) {
        if (s.pixel_bytes == 4 && !s.blend_off && (colour >> 24) == 0) return; // fully transparent
        fill_rect_by_pixel(s, x1, y1, x2, y2, colour);
        return;
    }
    const int32_t count = x2 - x1 + 1;
    const std::size_t row_bytes = static_cast<std::size_t>(count) * s.pixel_bytes;
    const std::size_t stride = static_cast<std::size_t>(s.width) * s.pixel_bytes;
    uint8_t* first = static_cast<uint8_t*>(s.pixels) +
                     (static_cast<std::size_t>(x1) + static_cast<std::size_t>(y1) * s.width) * s.pixel_bytes;
    write_run(s, x1, y1, count, false, colour);
    // Opaque rows are all alike: fill one, copy it into the rest.
    uint8_t* row = first + stride;
    for (int32_t y = y1 + 1; y <= y2; ++y, row += stride)
        std::memcpy(row, first, row_bytes);
}

void fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    fill_rect(*registry.destination, x1, y1, x2, y2, colour);
}

} // namespace zantrel
