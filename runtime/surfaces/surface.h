// The surface record (every screen page and off-screen image), the surface registry with its free-slot
// stack and page table, and the three selections: destination (drawing, printing), source (pixel reads)
// and display (frame production).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zantrel {

// Bits of surface::flags.
constexpr uint32_t owns_palette = 1u << 0;
constexpr uint32_t is_page = 1u << 1;
constexpr uint32_t owns_pixels = 1u << 2;

// A cleared record (every field zero) is a free slot. Field order is part of the contract: the run from
// state_marker through turtle_scale is the graphics-state group, copied as a whole between pages.
// How drawing maps the caller's coordinates to pixels: as they are, relative to the view port's origin,
// or through the logical window's scale and shift.
enum class coordinate_mode : uint8_t { physical = 0, view_relative = 1, logical_window = 2 };

struct surface {
    void* mem_block;       // memory-block view onto the storage; null when none
    uint64_t mem_block_id; // non-zero while such a view exists
    uint8_t in_use;
    uint8_t is_text;      // cells instead of pixels
    uint8_t is_console;   // mirrors a console window. Not on this system's paths: always 0
    uint16_t width;       // pixels; columns on a text surface
    uint16_t height;      // pixels; rows on a text surface
    uint8_t pixel_bytes;  // 1 palette index, 2 text cell, 4 colour 0xAARRGGBB
    uint8_t pixel_bits;   // 1, 2, 4, 8, 16 (text) or 32
    uint32_t colour_mask; // every index written into a 1-byte surface is ANDed with it
    uint16_t mode_number; // 0, 1, 2, 7..13, 256 (8-bit image) or 32 (32-bit image)
    uint32_t fg_colour;
    uint32_t bg_colour;
    uint32_t last_colour;
    int32_t font;     // 8, 14, 16; 9, 15, 17 double width (text surfaces only)
    int16_t text_top; // text window, 1-based, inclusive
    int16_t text_bottom;
    int16_t cursor_col; // 1-based
    int16_t cursor_row; // 1-based
    uint8_t cursor_on;
    uint8_t cursor_start_line;
    uint8_t cursor_end_line;
    void* pixels;         // row-major, width x height elements of pixel_bytes each, no gaps
    uint32_t flags;       // owns_palette, is_page, owns_pixels
    uint32_t* palette;    // 256 entries 0xAARRGGBB; null on 32-bit surfaces
    uint32_t key_colour;  // see-through colour on copies; 0xFFFFFFFF none
    uint8_t blend_off;    // 32-bit writes replace instead of blending
    uint8_t wrap_pending; // print engine: 1 text ended at the right edge, 2 see the locate rule, 0 none
    uint8_t glyph_mode;   // 1 glyph pixels only, 2 empty cell pixels only, 3 both
    // --- graphics-state group: state_marker .. turtle_scale ---
    uint8_t state_marker;
    int32_t clip_left; // view port, physical pixels, inclusive
    int32_t clip_top;
    int32_t clip_right;
    int32_t clip_bottom;
    int32_t view_origin_x;
    int32_t view_origin_y;
    float last_x; // last graphics point, logical units
    float last_y;
    coordinate_mode coord_mode;
    float scale_x;
    float scale_y;
    float shift_x; // view-relative = round(logical * scale + shift)
    float shift_y;
    float world_x1;
    float world_y1;
    float world_x2;
    float world_y2;
    double turtle_angle;
    double turtle_scale;
};

constexpr std::size_t graphics_state_begin = offsetof(surface, state_marker);
constexpr std::size_t graphics_state_end = offsetof(surface, turtle_scale) + sizeof(double);

constexpr int32_t registry_block = 4096; // growth step of the record array and the free-slot stack

// All surfaces by index. Only the program thread changes it; frame production reads the display selection.
struct surface_registry {
    surface* records; // capacity records; moves on growth
    int32_t capacity;
    int32_t slot_high_water; // slots ever handed out; those at and above are zero
    int32_t* free_stack;     // released indices, last-freed on top
    int32_t free_top;        // -1 when empty
    int32_t free_capacity;
    int32_t* page_table; // surface index by page number; 0 = no surface
    int32_t page_count;
    int32_t destination_index;
    surface* destination; // re-derived from the index whenever records move
    int32_t source_index;
    surface* source;
    std::atomic<int32_t> display_index; // read by frame production on the housekeeping thread
    std::atomic<surface*> display;      // null while there is no screen
    uint8_t page0_is_image;             // page 0 is a program image installed as the screen
    int32_t last_active_page;           // page number last made active
};

extern surface_registry registry;

// The record at index (no checks).
inline surface* surface_at(int32_t index) {
    return registry.records + index;
}

// Takes a free slot and marks it in use; all other fields are zero.
int32_t surface_slot_alloc();
// Clears and frees a slot (storage not freed); 0 if out of range or not in use.
int32_t surface_slot_release(int32_t index);
// A record over caller-owned storage with the mode's defaults; 0 on a bad size or mode.
int32_t surface_create_over(void* buffer, int32_t width, int32_t height, int32_t mode);
// A record with its own zeroed storage (text cells 0x0720), starting on a cache line; 0 on failure,
// leaving no slot in use.
int32_t surface_create(int32_t width, int32_t height, int32_t mode);
// Frees the element store and palette a surface owns (as its flags say); the record stays as it is.
void surface_free_owned(surface* s);
// Sets the font and puts the text window and cursor back to their start. Returns 1.
int32_t surface_set_font(int32_t font, surface* s);
// Grows the page table to at least count entries, new ones 0; false (error 502 raised) if it cannot.
bool page_table_grow(int64_t count);
// Surface index of a screen page, created like page 0 (sharing its palette) on first use.
int32_t page_surface(int32_t page);
// An off-screen image; returns its handle (-index), 0 after an error, -1 if creation failed.
int32_t image_new(int32_t width, int32_t height, int32_t mode, int32_t mode_given);
// Frees an image (the destination's with no handle given); screen pages cannot be freed.
void image_free(int32_t handle, int32_t handle_given);
// Negative: an image handle; non-negative: a page number.
void select_destination(int32_t handle);
void select_source(int32_t handle);
// -index of each selection (so pages read back negative as well).
int32_t destination_handle();
int32_t source_handle();
int32_t display_handle();
// Writes one palette entry of the destination or of the named image or page; returns the colour.
uint32_t palette_entry_set(int32_t entry, uint32_t colour, int32_t handle, int32_t handle_given);
// Changes the display selection (index into the registry); keeps index and reference in step.
void select_display_index(int32_t index);

// The two small 32-bit images start-up creates (16 x 16 and 32 x 32); nothing else in the runtime uses them.
extern int32_t startup_image_small;
extern int32_t startup_image_large;
// Start-up: creates those two images (after the default screen exists).
void builtin_images_init();

// Start-up: clears the record array and reserves indices 0 and 1 so they are never handed out.
void surface_registry_init();

} // namespace zantrel
