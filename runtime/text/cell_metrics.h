// Character cell size of a surface's font, and the text columns and rows that follow from it.
#pragma once
#include "surfaces/fonts.h"
#include "surfaces/surface.h"

#include <cstdint>

namespace zantrel {

// Fixed character width in pixels; 0 marks a proportional font.
inline int32_t cell_width(const surface& s) {
    return s.font >= 0 && s.font < font_table_size ? font_width_table[s.font] : 0;
}

// Character height in pixels; a font without metrics counts as the record's default 16 so that row
// arithmetic never divides by zero.
inline int32_t cell_height(const surface& s) {
    const int32_t h = s.font >= 0 && s.font < font_table_size ? font_height_table[s.font] : 0;
    return h > 0 ? h : 16;
}

// Text columns: cells on a text surface, whole characters (pixels for a proportional font) otherwise.
inline int32_t text_columns(const surface& s) {
    if (s.is_text) return s.width;
    const int32_t w = cell_width(s);
    return w > 0 ? s.width / w : s.width;
}

// Text rows: cells on a text surface, whole character rows otherwise.
inline int32_t text_rows(const surface& s) {
    return s.is_text ? s.height : s.height / cell_height(s);
}

} // namespace zantrel
