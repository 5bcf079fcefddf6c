// The built-in fonts' metric tables, the working glyph tables and the metric queries.
#include "surfaces/fonts.h"

#include <cstring>

#include "core/errors.h"
#include "core/flags.h"
#include "surfaces/surface.h"

namespace zantrel {

// Keeps width, height and option flags in arrays indexed by font number, and hands out pointers
// into the working glyph tables. Both start-up functions must run before use: until then the
// arrays hold zeros, so built-in fonts measure 0 and their glyphs are blank paper. The width and
// height queries share one helper that picks and checks the font.
int32_t font_width_table[font_table_size];
int32_t font_height_table[font_table_size];
int32_t font_options_table[font_table_size];
uint8_t glyphs_8x8[glyphs_8x8_size];
uint8_t glyphs_8x16[glyphs_8x16_size];

const uint8_t* glyph_bitmap(int32_t font, uint8_t code) {
    switch (font) {
    case 8:
    case 9:
        return glyphs_8x8 + code * 64;
    case 14:
    case 15:
        // Skips row 0 of the 16-row glyph, which is 8 bytes: code 65 starts at 65 * 128 + 8 =
        // 8328.
        return glyphs_8x16 + code * 128 + 8;
    case 16:
    case 17:
        return glyphs_8x16 + code * 128;
    default:
        return nullptr;
    }
}

namespace {

// The font a metric query is about, or -1 after an error.
int32_t queried_font(int32_t font, int32_t font_given) {
    if (error_pending()) return -1;
    if (font_given) {
        // Double-width numbers 9, 15 and 17 are refused as arguments, yet accepted below when the
        // destination's own font is one.
        if (font == 8 || font == 14 || font == 16 || (font > 31 && font < font_table_size)) return font;
        raise_error(258);
        return -1;
    }
    font = registry.destination->font;
    return font >= 0 && font < font_table_size ? font : -1;
}

} // namespace

int32_t font_width(int32_t font, int32_t font_given) {
    font = queried_font(font, font_given);
    return font < 0 ? 0 : font_width_table[font];
}

int32_t font_height(int32_t font, int32_t font_given) {
    font = queried_font(font, font_given);
    return font < 0 ? 0 : font_height_table[font];
}

void font_metrics_init() {
    // Clearing the whole tables also wipes entries 32..48, so a later call would lose any loaded
    // font's metrics.
    std::memset(font_width_table, 0, sizeof font_width_table);
    std::memset(font_height_table, 0, sizeof font_height_table);
    std::memset(font_options_table, 0, sizeof font_options_table);
    static constexpr int32_t heights[] = {8, 14, 16};
    for (int32_t h : heights) {
        font_width_table[h] = 8;      // 8, 14, 16
        font_width_table[h + 1] = 16; // their double-width forms 9, 15, 17
        font_height_table[h] = font_height_table[h + 1] = h;
        font_options_table[h] = font_options_table[h + 1] = 16;
    }
}

void fonts_init() {
    std::memcpy(glyphs_8x8, stored_glyphs_8x8, sizeof glyphs_8x8);
    std::memcpy(glyphs_8x16, stored_glyphs_8x16, sizeof glyphs_8x16);
}

} // namespace zantrel
