// Drawing one character at the destination's text cursor: a cell write on text surfaces, a block of
// pixels from the built-in glyph tables on graphics surfaces.
#pragma once
#include <cstdint>

namespace zantrel {

struct surface;

// Draws the character at the destination's cursor without moving it; tests no pending error.
void draw_glyph(int32_t code);
// The same on a given surface (the print engine passes its destination).
void draw_glyph(surface& s, int32_t code);

// Advance in pixels of the character in the destination's font.
int32_t glyph_advance(int32_t code);
int32_t glyph_advance(const surface& s, int32_t code);

// Attribute byte of a text cell written in these colours: foregrounds 16..31 set the blink bit.
inline uint8_t text_attribute(uint32_t fg, uint32_t bg) {
    return static_cast<uint8_t>((fg & 15) + 16 * bg + 8 * (fg & 16));
}

} // namespace zantrel
