// Clearing the destination surface: whole, view port or text window, with the cursor and the last
// graphics point put back to their starting places.
#include "surfaces/clear_screen.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/errors.h"
#include "core/flags.h"
#include "surfaces/fonts.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"

namespace zantrel {

namespace {

// Opaque rectangle fill, physical inclusive corners inside the surface.
void fill_area(surface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (x1 > x2 || y1 > y2) return;
    size_t span = static_cast<size_t>(x2 - x1 + 1);
    if (s.pixel_bytes == 1) {
        auto* p = static_cast<uint8_t*>(s.pixels);
        uint8_t value = static_cast<uint8_t>(colour & s.colour_mask);
        for (int32_t y = y1; y <= y2; ++y)
            std::memset(p + x1 + static_cast<size_t>(y) * s.width, value, span);
        return;
    }
    // 32-bit: fill one row, copy it into the others.
    auto* p = static_cast<uint32_t*>(s.pixels);
    uint32_t* first = p + x1 + static_cast<size_t>(y1) * s.width;
    for (size_t x = 0; x < span; ++x)
        first[x] = colour;
    for (int32_t y = y1 + 1; y <= y2; ++y)
        std::memcpy(p + x1 + static_cast<size_t>(y) * s.width, first, span * 4);
}

// Logical or view-relative point to a physical pixel, rounding to nearest with ties to even.
void map_to_pixel(const surface& s, float x, float y, int32_t& px, int32_t& py) {
    if (s.coord_mode == coordinate_mode::logical_window) {
        float fx = x * s.scale_x + s.shift_x; // single precision before the integer rounding
        float fy = y * s.scale_y + s.shift_y;
        x = fx;
        y = fy;
    }
    px = static_cast<int32_t>(std::nearbyint(x));
    py = static_cast<int32_t>(std::nearbyint(y));
    if (s.coord_mode != coordinate_mode::physical) {
        px += s.view_origin_x;
        py += s.view_origin_y;
    }
}

// The view port, reached through the logical window's corners exactly as a filled box over them would.
void fill_view_port(surface& s, uint32_t colour) {
    int32_t x1, y1, x2, y2;
    map_to_pixel(s, s.world_x1, s.world_y1, x1, y1);
    map_to_pixel(s, s.world_x2, s.world_y2, x2, y2);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x2 < s.clip_left || x1 > s.clip_right || y2 < s.clip_top || y1 > s.clip_bottom) return;
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    x1 = clamp(x1, s.clip_left, s.clip_right);
    y1 = clamp(y1, s.clip_top, s.clip_bottom);
    x2 = clamp(x2, s.clip_left, s.clip_right);
    y2 = clamp(y2, s.clip_top, s.clip_bottom);
    fill_area(s, x1, y1, x2, y2, colour);
}

// The whole surface, opaque.
void clear_graphics_whole(surface& s, uint32_t colour) {
    if (s.pixel_bytes == 1) {
        // The whole store in one byte fill.
        std::memset(s.pixels, static_cast<uint8_t>(colour & s.colour_mask),
                    static_cast<size_t>(s.width) * s.height);
        return;
    }
    uint8_t blend = s.blend_off;
    s.blend_off = 1;
    fill_area(s, 0, 0, s.width - 1, s.height - 1, colour);
    s.blend_off = blend;
}

// A graphics clear of the view port (or the whole surface when no view port or window is set).
void clear_graphics_default(surface& s, uint32_t colour) {
    if (s.coord_mode == coordinate_mode::physical) {
        clear_graphics_whole(s, colour);
        return;
    }
    uint8_t blend = s.blend_off;
    s.blend_off = 1;
    fill_view_port(s, colour);
    s.blend_off = blend;
}

// The last point to the centre of the view port, in the caller's units.
void centre_last_point(surface& s) {
    float cx = static_cast<float>(s.clip_right - s.clip_left + 1) / 2;
    float cy = static_cast<float>(s.clip_bottom - s.clip_top + 1) / 2;
    if (s.coord_mode == coordinate_mode::logical_window && s.scale_x != 0 && s.scale_y != 0) {
        cx = (cx - s.shift_x) / s.scale_x;
        cy = (cy - s.shift_y) / s.scale_y;
    }
    s.last_x = cx;
    s.last_y = cy;
}

void fill_text_rows(surface& s, int32_t first, int32_t last, uint16_t cell) {
    if (first < 1) first = 1;
    if (last > s.height) last = s.height;
    auto* cells = static_cast<uint16_t*>(s.pixels);
    for (int32_t row = first; row <= last; ++row)
        for (int32_t col = 0; col < s.width; ++col)
            cells[static_cast<size_t>(row - 1) * s.width + col] = cell;
}

void force_soft_keys() {
    soft_keys_force_refresh = 1;
    soft_keys_refresh();
}

} // namespace

void clear_screen(int32_t method, int32_t colour_argument, int32_t passed) {
    if (error_pending()) return;
    surface& s = *registry.destination;
    uint32_t colour = s.bg_colour;
    if (passed & 2) {
        colour = static_cast<uint32_t>(colour_argument);
        if (s.pixel_bytes != 4 && colour > s.colour_mask) {
            raise_error(5);
            return;
        }
    }
    bool method_given = passed & 1;
    if (method_given && (method < 0 || method > 2)) {
        raise_error(5);
        return;
    }
    s.cursor_row = s.text_top;
    s.cursor_col = 1;
    // The cursor has left the last column, so a wrap held there must not start the next text a row lower.
    s.wrap_pending = 0;
    s.turtle_angle = 0.0;
    s.turtle_scale = 1.0;
    uint16_t blank = 0;
    if (s.is_text) {
        uint32_t attribute = ((colour & 7) << 4) | ((s.fg_colour & 16) << 3) | (s.fg_colour & 15);
        blank = static_cast<uint16_t>(0x20 | attribute << 8);
    }

    if (!method_given || method == 1) {
        if (s.is_text) {
            if (method_given) return; // the view port of a text screen: only the cursor moves
            fill_text_rows(s, s.text_top, s.text_bottom, blank);
            fill_text_rows(s, s.height, s.height, blank);
            force_soft_keys();
            return;
        }
        clear_graphics_default(s, colour);
        centre_last_point(s);
        force_soft_keys();
        return;
    }
    if (method == 0) {
        if (s.is_text) {
            fill_text_rows(s, 1, s.height, blank);
            force_soft_keys();
            return;
        }
        clear_graphics_whole(s, colour);
        centre_last_point(s);
        force_soft_keys();
        return;
    }
    // Method 2: the text window only.
    if (s.is_text) {
        fill_text_rows(s, s.text_top, s.text_bottom, blank);
        return;
    }
    int32_t h = s.font >= 0 && s.font < font_table_size ? font_height_table[s.font] : 0;
    int32_t y1 = (s.text_top - 1) * h;
    int32_t y2 = s.text_bottom * h - 1;
    if (y1 < 0) y1 = 0;
    if (y2 > s.height - 1) y2 = s.height - 1;
    uint8_t blend = s.blend_off;
    s.blend_off = 1;
    fill_area(s, 0, y1, s.width - 1, y2, colour);
    s.blend_off = blend;
}

} // namespace zantrel
