// Module surfaces (floor 3) -- the emulated screen memory.
//   Owns:  surface records and the registry with its three selections, handle lists, screen modes and
//          pages, built-in fonts and palettes, clearing the screen.
//   Runs:  on the program thread; frame production reads the display surface without a lock, and a
//          screen rebuild pauses it through the request word in core.
//   Touches: strings, time, core and platform.
//
// The surface registry: the record array with its free-slot stack, the page table, the selections, and
// the creation and release of surfaces and images.
#include "surfaces/surface.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/flags.h"
#include "platform/aligned_memory.h"
#include "surfaces/fonts.h"
#include "surfaces/palettes.h"
#include "surfaces/screen_mode.h"

namespace zantrel {

surface_registry registry;

namespace {

// The tables exist from static initialisation on, so that nothing has to test for them.
struct registry_init {
    registry_init() {
        registry.records = static_cast<surface*>(std::calloc(registry_block, sizeof(surface)));
        registry.capacity = registry_block;
        registry.free_stack = static_cast<int32_t*>(std::calloc(registry_block, sizeof(int32_t)));
        registry.free_capacity = registry_block;
        registry.free_top = -1;
        registry.page_table = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
        registry.page_count = 1;
        if (!registry.records || !registry.free_stack || !registry.page_table) std::abort();
    }
};
registry_init registry_init_instance;

// Selection references point into the record array, so they follow it when it moves.
void rederive_selections() {
    registry.destination = registry.records + registry.destination_index;
    registry.source = registry.records + registry.source_index;
    int32_t shown = registry.display_index.load();
    registry.display.store(shown != 0 ? registry.records + shown : nullptr);
}

// Index of a live image named by a negative handle, or 0 (error 258 raised).
int32_t image_index(int32_t handle) {
    int64_t index = -static_cast<int64_t>(handle);
    if (index <= 0 || index >= registry.slot_high_water || !registry.records[index].in_use) {
        raise_error(258);
        return 0;
    }
    return static_cast<int32_t>(index);
}

// Index of the surface an image handle or page number names; 0 after an error.
int32_t named_surface(int32_t handle) {
    if (handle < 0) return image_index(handle);
    return page_surface(handle);
}

bool valid_image_mode(int32_t mode) {
    return mode == 0 || mode == 1 || mode == 2 || (mode >= 7 && mode <= 13) || mode == 256 || mode == 32;
}

// Text window rows for a given number of rows on the surface: all but the bottom one, at least one.
int16_t bottom_of(int32_t rows) {
    return static_cast<int16_t>(rows - 1 < 1 ? 1 : rows - 1);
}

// Frees what a surface owns, then its slot.
void surface_destroy(int32_t index) {
    surface_free_owned(registry.records + index);
    surface_slot_release(index);
}

} // namespace

int32_t surface_slot_alloc() {
    int32_t index;
    if (registry.free_top >= 0) {
        index = registry.free_stack[registry.free_top--];
    } else {
        if (registry.slot_high_water >= registry.capacity) {
            // Frame production reads the display record through a reference into this array.
            bool held = production_hold();
            int32_t old_capacity = registry.capacity;
            auto* grown = static_cast<surface*>(std::realloc(
                registry.records, (static_cast<size_t>(old_capacity) + registry_block) * sizeof(surface)));
            if (!grown) {
                production_release(held);
                raise_error(502);
                return 0;
            }
            registry.records = grown;
            registry.capacity = old_capacity + registry_block;
            rederive_selections();
            std::memset(grown + old_capacity, 0, registry_block * sizeof(surface));
            production_release(held);
        }
        index = registry.slot_high_water++;
    }
    registry.records[index].in_use = 1;
    return index;
}

int32_t surface_slot_release(int32_t index) {
    if (index < 0 || index >= registry.capacity || !registry.records[index].in_use) return 0;
    if (registry.free_top >= registry.free_capacity - 1) {
        auto* grown = static_cast<int32_t*>(
            std::realloc(registry.free_stack,
                         (static_cast<size_t>(registry.free_capacity) + registry_block) * sizeof(int32_t)));
        if (!grown) {
            raise_error(503);
            return 0;
        }
        registry.free_stack = grown;
        registry.free_capacity += registry_block;
    }
    surface* s = registry.records + index;
    // Memory-block views belong to facilities this runtime does not carry; forget the view.
    if (s->mem_block_id != 0) {
        s->mem_block = nullptr;
        s->mem_block_id = 0;
    }
    std::memset(s, 0, sizeof(surface));
    registry.free_stack[++registry.free_top] = index;
    return 1;
}

int32_t surface_create_over(void* buffer, int32_t width, int32_t height, int32_t mode) {
    // The record keeps 16-bit sizes; larger ones would silently wrap.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) return 0;
    // A text surface's cursor and text window count cells in signed 16 bits, and the cursor must reach
    // one past the last column; a larger text surface would send it below zero.
    if (mode == 0 && (width >= INT16_MAX || height >= INT16_MAX)) return 0;
    struct mode_defaults {
        int32_t mode, pixel_bytes, pixel_bits, font;
        uint32_t fg, bg;
    };
    static constexpr mode_defaults table[] = {
        {0, 2, 16, 16, 7, 0}, {1, 1, 2, 8, 3, 0},     {2, 1, 1, 8, 1, 0},
        {7, 1, 4, 8, 15, 0},  {8, 1, 4, 8, 15, 0},    {9, 1, 4, 14, 15, 0},
        {10, 1, 2, 14, 3, 0}, {11, 1, 1, 16, 1, 0},   {12, 1, 4, 16, 15, 0},
        {13, 1, 8, 8, 15, 0}, {256, 1, 8, 16, 15, 0}, {32, 4, 32, 16, 0xFFFFFFFFu, 0xFF000000u},
    };
    const mode_defaults* d = nullptr;
    for (const auto& entry : table)
        if (entry.mode == mode) d = &entry;
    if (!d) return 0;

    int32_t index = surface_slot_alloc();
    if (index == 0) return 0;
    surface* s = registry.records + index;
    s->pixels = buffer;
    s->width = static_cast<uint16_t>(width);
    s->height = static_cast<uint16_t>(height);
    s->mode_number = static_cast<uint16_t>(mode);
    s->glyph_mode = 3;
    s->turtle_angle = 0.0;
    s->turtle_scale = 1.0;
    s->pixel_bytes = static_cast<uint8_t>(d->pixel_bytes);
    s->pixel_bits = static_cast<uint8_t>(d->pixel_bits);
    s->font = d->font;
    s->fg_colour = d->fg;
    s->bg_colour = d->bg;
    if (mode == 0) {
        s->is_text = 1;
        s->cursor_on = 0;
        s->cursor_start_line = 4;
        s->cursor_end_line = 4;
    }
    s->last_colour = s->fg_colour;
    if (mode != 32) {
        auto* palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
        if (!palette) {
            surface_slot_release(index);
            return 0;
        }
        s->palette = palette;
        s->flags |= owns_palette;
        palette_reset(s);
        s->key_colour = 0xFFFFFFFFu;
    }
    s->colour_mask = s->pixel_bits < 32 ? (1u << s->pixel_bits) - 1 : 0xFFFFFFFFu;
    s->cursor_col = s->cursor_row = s->text_top = 1;
    s->text_bottom = bottom_of(mode == 0 ? height : height / s->font);
    if (mode == 0) return index;
    s->last_x = static_cast<float>(width / 2);
    s->last_y = static_cast<float>(height / 2);
    s->clip_left = 0;
    s->clip_top = 0;
    s->clip_right = width - 1;
    s->clip_bottom = height - 1;
    s->scale_x = s->scale_y = 1.0f;
    s->world_x2 = static_cast<float>(width - 1);
    s->world_y2 = static_cast<float>(height - 1);
    return index;
}

void surface_free_owned(surface* s) {
    if (s->flags & owns_pixels) platform::aligned_free(s->pixels);
    if (s->flags & owns_palette) std::free(s->palette);
}

int32_t surface_create(int32_t width, int32_t height, int32_t mode) {
    int32_t index = surface_create_over(nullptr, width, height, mode);
    if (index == 0) return 0;
    surface* s = registry.records + index;
    size_t elements = static_cast<size_t>(width) * static_cast<size_t>(height);
    // On a cache line, so that a row's vector stores each stay within one line wherever the row starts
    // on one (a 640-byte row is ten whole lines).
    void* store = platform::aligned_zeroed_alloc(elements, s->pixel_bytes);
    if (store && mode == 0) {
        auto* cells = static_cast<uint16_t*>(store);
        for (size_t i = 0; i < elements; ++i)
            cells[i] = 0x0720;
    }
    if (!store) {
        surface_destroy(index);
        return 0;
    }
    s->pixels = store;
    s->flags |= owns_pixels;
    return index;
}

int32_t surface_set_font(int32_t font, surface* s) {
    s->font = font;
    s->cursor_col = s->cursor_row = s->text_top = 1;
    int32_t cell = font >= 0 && font < font_table_size ? font_height_table[font] : 0;
    int32_t rows = s->is_text ? s->height : (cell > 0 ? s->height / cell : 0);
    s->text_bottom = bottom_of(rows);
    return 1;
}

bool page_table_grow(int64_t count) {
    if (count <= registry.page_count) return true;
    // The page count is a 32-bit number: a table one entry longer than it can say cannot exist.
    if (count > INT32_MAX) {
        raise_error(502);
        return false;
    }
    // A fresh zeroed table rather than realloc and a fill: a far page number then costs address space,
    // not memory, for the entries it skips.
    auto* grown = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    if (!grown) {
        raise_error(502);
        return false;
    }
    std::memcpy(grown, registry.page_table, static_cast<size_t>(registry.page_count) * sizeof(int32_t));
    std::free(registry.page_table);
    registry.page_table = grown;
    registry.page_count = static_cast<int32_t>(count);
    return true;
}

int32_t page_surface(int32_t page) {
    if (page < 0 || !page_table_grow(static_cast<int64_t>(page) + 1)) return 0;
    if (registry.page_table[page] != 0) return registry.page_table[page];
    int32_t first = registry.page_table[0];
    if (first == 0) return 0; // no screen yet
    surface* page0 = registry.records + first;
    int32_t index = surface_create(page0->width, page0->height, page0->mode_number);
    if (index == 0) {
        // A page the screen cannot have is as good as no memory left.
        raise_error(502);
        return 0;
    }
    page0 = registry.records + first; // the array may have moved
    surface* s = registry.records + index;
    if (s->mode_number != 32) {
        std::free(s->palette);
        s->flags &= ~owns_palette;
        s->palette = page0->palette;
    }
    s->flags |= is_page;
    surface_set_font(page0->font, s);
    registry.page_table[page] = index;
    return index;
}

int32_t image_new(int32_t width, int32_t height, int32_t mode, int32_t mode_given) {
    if (error_pending()) return 0;
    if (width <= 0 || height <= 0) {
        raise_error(5);
        return 0;
    }
    if (mode_given) {
        if (!valid_image_mode(mode)) {
            raise_error(5);
            return 0;
        }
    } else {
        mode = registry.destination->mode_number;
    }
    int32_t index = surface_create(width, height, mode);
    if (index == 0) return -1;
    if (!mode_given) {
        const surface* from = registry.destination;
        surface* s = registry.records + index;
        if (s->palette && from->palette) std::memcpy(s->palette, from->palette, 256 * sizeof(uint32_t));
        surface_set_font(from->font, s);
        s->fg_colour = from->fg_colour;
        s->bg_colour = from->bg_colour;
        s->key_colour = from->key_colour;
        s->blend_off = from->blend_off;
        s->glyph_mode = from->glyph_mode;
    }
    return -index;
}

void image_free(int32_t handle, int32_t handle_given) {
    if (error_pending()) return;
    int32_t index;
    if (handle_given) {
        if (handle >= 0) {
            raise_error(5);
            return;
        }
        index = image_index(handle);
        if (index == 0) return;
    } else {
        index = registry.destination_index;
    }
    surface* s = registry.records + index;
    if (s->flags & is_page) {
        raise_error(5);
        return;
    }
    int32_t shown = registry.display_index.load();
    if (registry.destination_index == index) {
        registry.destination_index = shown;
        registry.destination = registry.records + shown;
    }
    if (registry.source_index == index) {
        registry.source_index = shown;
        registry.source = registry.records + shown;
    }
    surface_destroy(index);
}

void select_destination(int32_t handle) {
    if (error_pending()) return;
    int32_t index = named_surface(handle);
    if (index == 0) return;
    registry.destination_index = index;
    registry.destination = registry.records + index;
}

void select_source(int32_t handle) {
    if (error_pending()) return;
    int32_t index = named_surface(handle);
    if (index == 0) return;
    registry.source_index = index;
    registry.source = registry.records + index;
}

void select_display_index(int32_t index) {
    registry.display_index.store(index);
    registry.display.store(index != 0 ? registry.records + index : nullptr);
}

int32_t destination_handle() {
    return -registry.destination_index;
}
int32_t source_handle() {
    return -registry.source_index;
}
int32_t display_handle() {
    return -registry.display_index.load();
}

uint32_t palette_entry_set(int32_t entry, uint32_t colour, int32_t handle, int32_t handle_given) {
    if (error_pending()) return 0;
    int32_t index = registry.destination_index;
    if (handle_given) {
        index = named_surface(handle);
        if (index == 0) return 0;
    }
    surface* s = registry.records + index;
    if (!s->palette || entry < 0 || entry > 255) {
        raise_error(5);
        return 0;
    }
    s->palette[entry] = colour;
    return colour;
}

int32_t startup_image_small;
int32_t startup_image_large;

void builtin_images_init() {
    // Their pictures belong to facilities this runtime does not carry, so they stay transparent black.
    startup_image_small = image_new(16, 16, 32, 1);
    startup_image_large = image_new(32, 32, 32, 1);
}

void surface_registry_init() {
    // Start-up runs once per process; a test that runs it again gets back what earlier runs left.
    for (int32_t i = 0; i < registry.slot_high_water; ++i) {
        surface* s = registry.records + i;
        if (s->in_use) surface_free_owned(s);
    }
    // Records from the high-water mark up were never handed out, so they are still zero (from the
    // array's calloc or its growth); clearing only the used ones keeps start-up from making the system
    // hand out the whole array's pages. Records 0 and 1 are written before any start-up, so always.
    const int32_t used = std::min(std::max(registry.slot_high_water, 2), registry.capacity);
    std::memset(registry.records, 0, static_cast<size_t>(used) * sizeof(surface));
    registry.slot_high_water = 0;
    registry.free_top = -1;
    for (int32_t k = 0; k < registry.page_count; ++k)
        registry.page_table[k] = 0;
    registry.page_count = 1;
    registry.destination_index = registry.source_index = 0;
    registry.display_index.store(0);
    rederive_selections();
    registry.page0_is_image = 0;
    registry.last_active_page = 0;
    pending_columns = pending_rows = pending_font = -1;
    // Indices 0 and 1 are taken and never given back, so no surface is ever numbered 0 or 1.
    surface_slot_alloc();
    surface_slot_alloc();
    registry.records[0].in_use = 0;
    registry.records[1].in_use = 0;
}

} // namespace zantrel
