// Glyph rendering: text surfaces get one cell (character and attribute), graphics surfaces a block of
// glyph pixels in the surface's glyph mode, through the pixel write or, where every pixel write would
// store its colour unchanged, straight into the store with the same result.
#include "text/glyphs.h"

#include "draw/pixel_write.h"
#include "draw/plain_path.h"
#include "surfaces/fonts.h"
#include "surfaces/surface.h"
#include "text/cell_metrics.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zantrel {

namespace {

// Advance used for a font that has no fixed width: fonts loaded from files have no rasteriser here.
constexpr int32_t unrasterised_advance = 8;

bool is_double_width(int32_t font) {
    return font == 9 || font == 15 || font == 17;
}

void draw_cell(surface& s, int32_t code) {
    const std::size_t at = static_cast<std::size_t>(s.cursor_row - 1) * s.width + (s.cursor_col - 1);
    uint8_t* cell = static_cast<uint8_t*>(s.pixels) + 2 * at;
    cell[0] = static_cast<uint8_t>(code);
    cell[1] = text_attribute(s.fg_colour, s.bg_colour);
}

// The cell rows r0..r1 and columns k0..k1 of a glyph written straight into the store. Only used where
// every pixel write would store its colour unchanged, so it writes exactly what put_pixel would. Mode and
// width are template arguments so that the inner loop has neither branches nor variable shifts.
template <typename element, int32_t mode, int32_t shift>
inline void write_pixels(element* row, const uint8_t* src, int32_t k0, int32_t k1, element fg, element bg) {
    for (int32_t k = k0; k < k1; ++k) {
        // All ones where the glyph has ink, by mask rather than by branch.
        const auto ink = static_cast<element>(element{0} - static_cast<element>(src[k >> shift] != 0));
        if constexpr (mode == 3)
            row[k] = static_cast<element>((fg & ink) | (bg & ~ink));
        else if constexpr (mode == 1)
            row[k] = static_cast<element>((row[k] & ~ink) | (fg & ink));
        else
            row[k] = static_cast<element>((row[k] & ink) | (bg & ~ink));
    }
}

// All ones in every byte of the eight glyph bytes at src that holds ink (is non-zero).
inline uint64_t ink_bytes(const uint8_t* src) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t top = (((v & low7) + low7) | v) & ~low7; // top bit of each non-zero byte
    return (top >> 7) * 0xFF;
}

template <typename element, int32_t mode, int32_t shift>
void write_rows(surface& s, const uint8_t* bitmap, int32_t x0, int32_t y0, int32_t r0, int32_t r1, int32_t k0,
                int32_t k1, element fg, element bg) {
    constexpr int32_t full = 8 << shift;
    element* row = static_cast<element*>(s.pixels) + static_cast<std::size_t>(y0 + r0) * s.width + x0;
    for (int32_t r = r0; r < r1; ++r, row += s.width) {
        if constexpr (sizeof(element) == 1 && shift == 0) {
            if (k0 == 0 && k1 == full) {
                // A whole 8-pixel row of a 1-byte surface at once.
                constexpr uint64_t spread = 0x0101010101010101ull;
                const uint64_t ink = ink_bytes(bitmap + r * 8);
                uint64_t out;
                std::memcpy(&out, row, 8);
                if constexpr (mode == 3)
                    out = (fg * spread & ink) | (bg * spread & ~ink);
                else if constexpr (mode == 1)
                    out = (out & ~ink) | (fg * spread & ink);
                else
                    out = (out & ink) | (bg * spread & ~ink);
                std::memcpy(row, &out, 8);
                continue;
            }
        }
        write_pixels<element, mode, shift>(row, bitmap + r * 8, k0, k1, fg, bg);
    }
}

template <typename element, int32_t shift>
void write_block(surface& s, const uint8_t* bitmap, int32_t x0, int32_t y0, int32_t r0, int32_t r1,
                 int32_t k0, int32_t k1, int32_t mode, element fg, element bg) {
    if (mode == 3)
        write_rows<element, 3, shift>(s, bitmap, x0, y0, r0, r1, k0, k1, fg, bg);
    else if (mode == 1)
        write_rows<element, 1, shift>(s, bitmap, x0, y0, r0, r1, k0, k1, fg, bg);
    else
        write_rows<element, 2, shift>(s, bitmap, x0, y0, r0, r1, k0, k1, fg, bg);
}

template <typename element>
void write_block(surface& s, const uint8_t* bitmap, int32_t x0, int32_t y0, int32_t r0, int32_t r1,
                 int32_t k0, int32_t k1, int32_t shift, int32_t mode, element fg, element bg) {
    if (shift == 0)
        write_block<element, 0>(s, bitmap, x0, y0, r0, r1, k0, k1, mode, fg, bg);
    else
        write_block<element, 1>(s, bitmap, x0, y0, r0, r1, k0, k1, mode, fg, bg);
}

} // namespace

void draw_glyph(surface& s, int32_t code) {
    if (s.is_text) {
        draw_cell(s, code);
        return;
    }
    // Built-in fonts draw the low 8 bits of the code; loaded fonts (full codes included) have no bitmaps.
    const uint8_t* bitmap = glyph_bitmap(s.font, static_cast<uint8_t>(code & 0xFF));
    if (bitmap == nullptr) return;
    const int32_t mode = s.glyph_mode;
    if (mode < 1 || mode > 3) return;

    const int32_t shift = is_double_width(s.font) ? 1 : 0; // double width: every glyph pixel twice
    const int32_t width = cell_width(s);
    const int32_t height = cell_height(s);
    const int32_t x0 = (s.cursor_col - 1) * width;
    const int32_t y0 = (s.cursor_row - 1) * height;
    // The print engine keeps whole cells on the surface; the bounds only matter for surfaces smaller
    // than one character cell, whose glyph would otherwise run past the element store.
    const int32_t row_end = std::min(height, static_cast<int32_t>(s.height) - y0);
    const int32_t col_end = std::min(8 << shift, static_cast<int32_t>(s.width) - x0);
    const int32_t row_begin = std::max(0, -y0);
    const int32_t col_begin = std::max(0, -x0);
    const uint32_t fg = s.fg_colour;
    const uint32_t bg = s.bg_colour;
    if (!plain_drawing() && run_replaces(s, fg) && run_replaces(s, bg)) {
        if (s.pixel_bytes == 1) {
            write_block<uint8_t>(s, bitmap, x0, y0, row_begin, row_end, col_begin, col_end, shift, mode,
                                 static_cast<uint8_t>(fg & s.colour_mask),
                                 static_cast<uint8_t>(bg & s.colour_mask));
            return;
        }
        if (s.pixel_bytes == 4) {
            write_block<uint32_t>(s, bitmap, x0, y0, row_begin, row_end, col_begin, col_end, shift, mode, fg,
                                  bg);
            return;
        }
    }
    for (int32_t r = row_begin; r < row_end; ++r) {
        const uint8_t* row = bitmap + r * 8;
        for (int32_t k = col_begin; k < col_end; ++k) {
            const bool ink = row[k >> shift] != 0;
            if (ink) {
                if (mode != 2) put_pixel(s, x0 + k, y0 + r, fg);
            } else if (mode != 1) {
                put_pixel(s, x0 + k, y0 + r, bg);
            }
        }
    }
}

void draw_glyph(int32_t code) {
    draw_glyph(*registry.destination, code);
}

int32_t glyph_advance(const surface& s, int32_t code) {
    const int32_t width = cell_width(s);
    return width != 0 ? width : unrasterised_advance;
}

int32_t glyph_advance(int32_t code) {
    return glyph_advance(*registry.destination, code);
}

} // namespace zantrel
