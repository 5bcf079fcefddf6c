// The built-in fonts: per-font metric tables, the two expanded code-page-437 glyph tables (8 x 8 and
// 8 x 16, the 8 x 14 glyphs being rows 1..14 of the 8 x 16 ones) and the metric queries.
#pragma once
#include <cstdint>

namespace zantrel {

constexpr int32_t font_table_size = 49; // font numbers 0..48; above 31 are loaded fonts

// Metric tables by font number; zero for fonts that do not exist.
extern int32_t font_width_table[font_table_size];
extern int32_t font_height_table[font_table_size];
extern int32_t
    font_options_table[font_table_size]; // 1 bold, 2 italic, 4 underline, 8 no blend, 16 fixed, 32 full codes

constexpr int32_t glyphs_8x8_size = 256 * 8 * 8;
constexpr int32_t glyphs_8x16_size = 256 * 16 * 8;

// Working glyph tables, one byte per pixel (0x00 paper, 0xFF ink), rows top to bottom, 8 bytes a row.
extern uint8_t glyphs_8x8[glyphs_8x8_size];   // code k at k * 64
extern uint8_t glyphs_8x16[glyphs_8x16_size]; // code k at k * 128

// The program's stored copies (generated from the character ROMs), copied into the working tables once.
extern const uint8_t stored_glyphs_8x8[glyphs_8x8_size];
extern const uint8_t stored_glyphs_8x16[glyphs_8x16_size];

// First row of the glyph of code in a built-in font (8, 14, 16 or the double-width 9, 15, 17, which
// share the single-width bitmaps); rows are 8 bytes apart and the font's height tells how many there are.
// Null for any other font number.
const uint8_t* glyph_bitmap(int32_t font, uint8_t code);

// Width / height in pixels of the given font (8, 14, 16 or a loaded number above 31; anything else is
// error 258 and 0), or of the destination's font when none is given.
int32_t font_width(int32_t font, int32_t font_given);
int32_t font_height(int32_t font, int32_t font_given);

// Start-up: the metrics of the six built-in font numbers.
void font_metrics_init();
// Start-up: copy the stored glyph tables into the working tables.
void fonts_init();

} // namespace zantrel
