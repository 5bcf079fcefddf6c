// Writing pixels: the single unchecked pixel write for every depth (with alpha blending on 32-bit
// surfaces), runs of identical pixels, and the physical rectangle fill.
#pragma once
#include "surfaces/surface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zantrel {

// Blends colour over the 32-bit word at p by the colour's alpha (0 leaves it, 255 replaces it).
void blend_pixel(uint32_t* p, uint32_t colour);

// One pixel at physical (x, y) of s; the caller guarantees the point lies on the surface.
inline void put_pixel(surface& s, int32_t x, int32_t y, uint32_t colour) {
    const std::size_t at = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * s.width;
    if (s.pixel_bytes == 1) {
        static_cast<uint8_t*>(s.pixels)[at] = static_cast<uint8_t>(colour & s.colour_mask);
    } else if (s.pixel_bytes == 4) {
        uint32_t* p = static_cast<uint32_t*>(s.pixels) + at;
        if (s.blend_off)
            *p = colour;
        else
            blend_pixel(p, colour);
    }
}

// The same on the destination surface.
void put_pixel(int32_t x, int32_t y, uint32_t colour);

// Physical inclusive rectangle, x1 <= x2 and y1 <= y2, inside the surface; not clipped.
void fill_rect(surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// The same on the destination surface.
void fill_rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

// True when every pixel of a run written in colour ends up exactly colour (or the mask of it), whatever
// was there before: 1-byte surfaces, and 32-bit ones with blending off or an opaque colour.
inline bool run_replaces(const surface& s, uint32_t colour) {
    return s.pixel_bytes == 1 || (s.pixel_bytes == 4 && (s.blend_off || (colour >> 24) == 255));
}

// memset with the count hidden from the optimiser: where a caller's sizes are known at compile time
// the compiler would otherwise expand it into string stores, several times slower for rows of a few
// hundred bytes than the C library's vector fill.
inline void fill_bytes(uint8_t* p, uint8_t value, std::size_t count) {
    asm("" : "+r"(count));
    std::memset(p, value, count);
}

// Writes count pixels starting at physical (x, y), stepping by one column (horizontal) or one row,
// with a colour for which run_replaces holds.
void write_run(surface& s, int32_t x, int32_t y, int32_t count, bool vertical, uint32_t colour);

} // namespace zantrel
