// Screen modes and pages: rebuilding the screen's pages for a mode, switching the active and visual
// pages, and holding frame production while the display surface is rebuilt.
#include "surfaces/screen_mode.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/flags.h"
#include "core/low_memory.h"
#include "platform/sleep.h"
#include "surfaces/fonts.h"
#include "surfaces/surface.h"

namespace zantrel {

std::atomic<int32_t> screen_rebuild_active{0};
int32_t pending_columns = -1;
int32_t pending_rows = -1;
int32_t pending_font = -1;
int32_t soft_keys_force_refresh = 0;

namespace {

constexpr size_t text_memory = 0xB8000;
constexpr size_t mode13_memory = 0xA0000;

// A producer exists only once start-up has started the housekeeping thread, and runs only with auto_display.
bool producer_may_run() {
    return auto_display.load() != 0 && threads_started.load() != 0;
}

// Marks a set_screen_mode call in progress for screen_rebuild_settle, on every way out.
struct rebuild_mark {
    rebuild_mark() { screen_rebuild_active.fetch_add(1); }
    ~rebuild_mark() { screen_rebuild_active.fetch_sub(1); }
    rebuild_mark(const rebuild_mark&) = delete;
    rebuild_mark& operator=(const rebuild_mark&) = delete;
};

bool legal_mode(int32_t mode) {
    return mode == 0 || mode == 1 || mode == 2 || (mode >= 7 && mode <= 13);
}

// Makes index page 0 and the display, destination and source surface.
void install_page0(int32_t index) {
    surface* s = surface_at(index);
    s->flags |= is_page;
    registry.page_table[0] = index;
    select_display_index(index);
    registry.destination_index = registry.source_index = index;
    registry.destination = registry.source = s;
}

void free_old_pages() {
    for (int32_t k = 1; k < registry.page_count; ++k) {
        int32_t index = registry.page_table[k];
        if (index == 0) continue;
        // Graphics pages share page 0's palette; text pages were built with their own, freed here.
        surface_free_owned(surface_at(index));
        surface_slot_release(index);
    }
    int32_t first = registry.page_table[0];
    if (first != 0) {
        surface* s = surface_at(first);
        if (registry.page0_is_image) {
            s->flags &= ~is_page; // the program's image lives on as an ordinary image
        } else {
            surface_free_owned(s);
            surface_slot_release(first);
        }
    }
    registry.page0_is_image = 0;
    registry.page_count = 1;
    registry.page_table[0] = 0;
}

struct text_size {
    int32_t columns;
    int32_t rows;
};

text_size old_text_size() {
    int32_t first = registry.page_table[0];
    if (first == 0) return {0, 0};
    const surface* s = surface_at(first);
    if (s->is_text) return {s->width, s->height};
    int32_t font = s->font >= 0 && s->font < font_table_size ? s->font : 0;
    int32_t cw = font_width_table[font] ? font_width_table[font] : 1;
    int32_t ch = font_height_table[font] ? font_height_table[font] : 1;
    return {s->width / cw, s->height / ch};
}

// Builds the eight text pages; false if a page could not be made.
bool build_text_screen(text_size old) {
    int32_t columns, rows, font;
    if (pending_columns != -1 && pending_rows != -1 && pending_font != -1) {
        columns = pending_columns;
        rows = pending_rows;
        font = pending_font;
        pending_columns = pending_rows = pending_font = -1;
    } else if (pending_columns != -1) {
        columns = pending_columns;
        rows = 25;
        font = 16;
        if (old.rows == 43) rows = 43, font = 14;
        if (old.rows == 50) rows = 50, font = 8;
        if (columns == 40) font += 1;
        pending_columns = -1;
    } else if (pending_rows != -1) {
        rows = pending_rows;
        font = rows == 43 ? 14 : rows == 50 ? 8 : 16;
        columns = 80;
        if (old.columns == 40) columns = 40, font += 1;
        pending_rows = -1;
    } else if (old.columns == 80 && old.rows == 50) {
        columns = 80, rows = 50, font = 8;
    } else if (old.columns == 40 && old.rows == 50) {
        columns = 40, rows = 50, font = 9;
    } else if (old.columns == 80 && old.rows == 43) {
        columns = 80, rows = 43, font = 8;
    } else if (old.columns == 40 && old.rows == 43) {
        columns = 40, rows = 43, font = 9;
    } else if (old.columns == 40 && old.rows == 25) {
        columns = 40, rows = 25, font = 17;
    } else {
        columns = 80, rows = 25, font = 16;
    }
    int32_t page_bytes = columns * rows * 2;
    if (columns == 40 && rows == 25) font = 17, page_bytes = 2048;
    if (columns == 80 && rows == 25) font = 16, page_bytes = 4096;
    int32_t in_video = page_bytes > 0 ? 65536 / page_bytes : 0;
    if (in_video > 8) in_video = 8;

    if (!page_table_grow(8)) return false;
    for (int32_t k = 0; k < 8; ++k) {
        int32_t index =
            k < in_video ? surface_create_over(low_memory + text_memory + static_cast<size_t>(k) * page_bytes,
                                               columns, rows, 0)
                         : surface_create(columns, rows, 0);
        if (index == 0) return false;
        surface* s = surface_at(index);
        surface_set_font(font, s);
        s->flags |= is_page;
        registry.page_table[k] = index;
    }
    for (size_t i = 0; i < 65536; i += 2) {
        low_memory[text_memory + i] = 0x20;
        low_memory[text_memory + i + 1] = 0x07;
    }
    install_page0(registry.page_table[0]);
    return true;
}

// Builds page 0 of mode (a negative mode installs that image); false if it could not be made.
bool rebuild_screen(int32_t mode) {
    text_size old = old_text_size();
    free_old_pages();
    if (mode < 0) {
        install_page0(-mode);
        registry.page0_is_image = 1;
        return true;
    }
    if (mode == 0) return build_text_screen(old);
    int32_t index = 0;
    switch (mode) {
    case 13:
        index = surface_create_over(low_memory + mode13_memory, 320, 200, 13);
        if (index) std::memset(low_memory + mode13_memory, 0, 64000);
        break;
    case 11:
    case 12:
        index = surface_create(640, 480, mode);
        if (index && old.columns == 80 && old.rows == 60) surface_set_font(8, surface_at(index));
        break;
    case 9:
    case 10:
        index = surface_create(640, 350, mode);
        if (index && old.columns == 80 && old.rows == 43) surface_set_font(8, surface_at(index));
        break;
    case 8:
    case 2:
        index = surface_create(640, 200, mode);
        break;
    case 7:
    case 1:
        index = surface_create(320, 200, mode);
        break;
    }
    if (index == 0) return false;
    install_page0(index);
    return true;
}

// Text window back to full height after a page switch; the cursor stays unless it falls outside.
void recompute_text_window(surface* s) {
    s->text_top = 1;
    int32_t rows = s->is_text ? s->height : (s->font > 0 ? s->height / s->font : 0);
    if (s->cursor_row > rows) s->cursor_row = 1;
    s->text_bottom = static_cast<int16_t>(rows - 1 < 1 ? 1 : rows - 1);
}

} // namespace

bool production_hold() {
    if (!producer_may_run()) return false;
    auto expected = production_pause_state::off;
    if (!production_pause.compare_exchange_strong(expected, production_pause_state::requested))
        return false; // already held
    while (production_pause.load() != production_pause_state::granted)
        platform::sleep_ms(0);
    return true;
}

void production_release(bool taken) {
    if (taken) production_pause.store(production_pause_state::off);
}

void screen_rebuild_settle() {
    // A rebuild that asked for the hold is safe: the new producer grants it before reading anything.
    while (screen_rebuild_active.load() != 0 && production_pause.load() == production_pause_state::off)
        platform::sleep_ms(0);
}

void soft_keys_refresh() {
    // The label line is never switched on, so a refresh only takes the force mark away.
    soft_keys_force_refresh = 0;
}

void reset_colours(surface* s) {
    switch (s->mode_number) {
    case 0:
        s->fg_colour = 7, s->bg_colour = 0;
        break;
    case 1:
    case 10:
        s->fg_colour = 3, s->bg_colour = 0;
        break;
    case 2:
    case 11:
        s->fg_colour = 1, s->bg_colour = 0;
        break;
    case 32:
        s->fg_colour = 0xFFFFFFFFu, s->bg_colour = 0xFF000000u;
        break;
    default:
        s->fg_colour = 15, s->bg_colour = 0;
        break;
    }
    s->last_colour = s->fg_colour;
}

namespace {

// What a set_screen_mode call changes: the screen is rebuilt, or only page selections move.
constexpr int32_t change_rebuild = 1;
constexpr int32_t change_pages = 2;

// Checks the requested mode against the current screen page and adds change_rebuild when the screen must
// be rebuilt; false, with the error raised, when the mode is refused.
bool check_requested_mode(int32_t mode, int32_t current, int32_t& change) {
    if (mode < 0) {
        int64_t index = -static_cast<int64_t>(mode);
        // A screen page other than page 0 is no image: the rebuild would free it under itself.
        if (index >= registry.slot_high_water || !surface_at(static_cast<int32_t>(index))->in_use ||
            (index != current && (surface_at(static_cast<int32_t>(index))->flags & is_page))) {
            raise_error(258);
            return false;
        }
        if (index != current) change |= change_rebuild;
    } else if (!legal_mode(mode)) {
        raise_error(5);
        return false;
    } else if (current == 0 || surface_at(current)->mode_number != mode || pending_columns != -1 ||
               pending_rows != -1 || pending_font != -1) {
        change |= change_rebuild;
    }
    return true;
}

// Makes page active_page the destination and source: its mode's colours, a full text window, and on a
// graphics page the drawing state of the page that was active before.
void switch_active_page(int32_t active_page) {
    int32_t index = page_surface(active_page);
    if (index == 0 || (index == registry.destination_index && index == registry.source_index)) return;
    surface* s = surface_at(index);
    registry.destination_index = registry.source_index = index;
    registry.destination = registry.source = s;
    reset_colours(s);
    recompute_text_window(s);
    if (registry.last_active_page == active_page) return;
    if (!s->is_text) {
        int32_t from = page_surface(registry.last_active_page);
        if (from != 0 && from != index) {
            s = surface_at(index); // the record array may have moved
            std::memcpy(reinterpret_cast<uint8_t*>(s) + graphics_state_begin,
                        reinterpret_cast<const uint8_t*>(surface_at(from)) + graphics_state_begin,
                        graphics_state_end - graphics_state_begin);
        }
    }
    registry.last_active_page = active_page;
}

// Shows page visual_page; the destination's colours and text window start afresh.
void switch_visual_page(int32_t visual_page) {
    int32_t index = page_surface(visual_page);
    if (index == 0 || index == registry.display_index.load()) return;
    select_display_index(index);
    reset_colours(registry.destination);
    recompute_text_window(registry.destination);
}

} // namespace

void set_screen_mode(int32_t mode, int32_t colour_switch, int32_t active_page, int32_t visual_page,
                     int32_t reserved, int32_t passed) {
    rebuild_mark mark;
    if (error_pending()) return;
    if (default_screen_flag.load() != 0 && !(passed == 1 && mode == 0)) default_screen_flag.store(0);

    int32_t change = 0;
    bool mode_given = passed & 1;
    bool active_given = passed & 4;
    bool visual_given = passed & 8;
    if (mode_given && !check_requested_mode(mode, registry.page_table[0], change)) return;
    // A negative page is refused before anything is created.
    if ((active_given && active_page < 0) || (visual_given && visual_page < 0)) {
        raise_error(5);
        return;
    }
    if (active_given) {
        if (!visual_given) {
            visual_page = active_page;
            visual_given = true;
        }
        if (!(change & change_rebuild)) {
            int32_t index = page_surface(active_page);
            if (index == 0) return;
            if (index != registry.destination_index || index != registry.source_index) change |= change_pages;
        }
    }
    if (visual_given && !(change & change_rebuild)) {
        int32_t index = page_surface(visual_page);
        if (index == 0) return;
        if (index != registry.display_index.load()) change |= change_pages;
    }
    if (change == 0) return;

    bool held = (change & change_rebuild) ? production_hold() : false;
    previous_frame_valid.store(0);
    if (mode_given && (change & change_rebuild)) {
        if (!rebuild_screen(mode)) {
            production_release(held);
            raise_error(502);
            return;
        }
        surface* d = registry.destination;
        d->turtle_angle = 0.0;
        d->turtle_scale = 1.0;
        registry.last_active_page = 0;
        soft_keys_force_refresh = 1;
        soft_keys_refresh();
    }
    if (active_given) switch_active_page(active_page);
    if (visual_given) switch_visual_page(visual_page);
    production_release(held);
}

void default_screen_init() {
    set_screen_mode(0, 0, 0, 0, 0, 1);
    default_screen_flag.store(1);
}

} // namespace zantrel
