// Frame production: the three paths (true colour, palette, text) that turn the display surface into a
// frame, the copies that tell whether anything changed, and the grant side of the production pause.
#include "display/frame_production.h"

#include "core/flags.h"
#include "core/message_boxes.h"
#include "core/production_requests.h"
#include "display/frame_slots.h"
#include "display/renderer.h"
#include "platform/sleep.h"
#include "surfaces/fonts.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"
#include "time/clock.h"

#include <cstring>
#include <vector>

namespace zantrel {

std::atomic<int32_t> text_blink_enabled{1};
uint32_t mono_blink_table[2][9];

namespace {

//----------------------------------------------------------------------------------------------------
// State of the producer and its reads of what the program draws
//----------------------------------------------------------------------------------------------------
// What the last frame was made from. Touched only by the producer (housekeeping thread).
std::vector<uint8_t> previous_pixels;
size_t previous_pixels_size = 1; // no real size matches it
uint32_t previous_palette[256];
std::vector<uint8_t> previous_cells;
size_t previous_cells_size = 1;
int32_t last_blink_phase = 0;
int32_t last_cursor_phase = 0;
int32_t previous_cursor_col = -1;
int32_t previous_cursor_row = -1;
// The number of the last frame made; an incremental text frame may only build on that very frame.
uint64_t last_made_frame_number = 0;
int32_t cells_drawn = 0;

// The program thread draws while this thread reads, by design: a frame may catch a drawing half done and
// the next one shows it whole. Every read of what it draws (page bytes, palette entries, cursor) goes
// through the functions below and nowhere else; under the thread checker exactly these accesses are left
// unrecorded, so it still sees every other access of both threads.
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
struct reading_what_is_drawn {
    reading_what_is_drawn() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~reading_what_is_drawn() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
};
#else
struct reading_what_is_drawn {};
#endif

__attribute__((noinline)) void read_drawn_bytes(void* to, const void* drawn, size_t bytes) {
    [[maybe_unused]] reading_what_is_drawn scope;
    std::memcpy(to, drawn, bytes);
}

__attribute__((noinline)) bool drawn_bytes_equal(const void* drawn, const void* copy, size_t bytes) {
    [[maybe_unused]] reading_what_is_drawn scope;
    return std::memcmp(drawn, copy, bytes) == 0;
}

struct drawn_cursor {
    int32_t col, row, wrap_pending, on, start_line, end_line;
};

__attribute__((noinline)) drawn_cursor read_drawn_cursor(const surface& s) {
    [[maybe_unused]] reading_what_is_drawn scope;
    return {s.cursor_col, s.cursor_row, s.wrap_pending, s.cursor_on, s.cursor_start_line, s.cursor_end_line};
}

// Mode 10 shows entries 0-3 in the colours that entries 4-7 name for the blink phase. The program may
// write those entries at any time, so this is drawn state too.
__attribute__((noinline)) void blink_mode_10_colours(uint32_t* palette, int phase) {
    [[maybe_unused]] reading_what_is_drawn scope;
    for (int i = 0; i < 4; ++i) {
        uint32_t attribute = palette[i + 4];
        // Attributes outside the table (a program may write any value there) show black.
        palette[i] = attribute < 9 ? mono_blink_table[phase][attribute] : 0;
    }
}

// Cells of the text page as they stand now; refilled each frame, touched only by the producer.
std::vector<uint8_t> current_cells;

//----------------------------------------------------------------------------------------------------
// The pause around a screen rebuild, and the cursor's glyph rows
//----------------------------------------------------------------------------------------------------
void grant_pause_if_requested() {
    auto expected = production_pause_state::requested;
    if (production_pause.compare_exchange_strong(expected, production_pause_state::granted,
                                                 std::memory_order_acq_rel))
        platform::sleep_ms(0);
}

// Fills rows first..last (top-down) of the mask, nothing when first is h or more.
uint32_t rows_down(int32_t first, int32_t last, int32_t h) {
    if (first >= h) return 0;
    if (last > h - 1) last = h - 1;
    uint32_t mask = 0;
    for (int32_t r = first; r <= last; ++r)
        mask |= 1u << r;
    return mask;
}

// Fills n rows upward from row r.
uint32_t rows_up(int32_t r, int32_t n, int32_t h) {
    uint32_t mask = 0;
    for (int32_t k = 0; k < n; ++k)
        if (r - k >= 0 && r - k < h) mask |= 1u << (r - k);
    return mask;
}

//----------------------------------------------------------------------------------------------------
// Graphics frames: true colour and palette
//----------------------------------------------------------------------------------------------------
// True-colour surfaces: the frame is the pixel data as it is; compared against the newest frame itself.
bool build_true_colour_frame(const surface& s, int slot, int32_t width, int32_t height) {
    size_t bytes = size_t(width) * size_t(height) * 4;
    int newest = newest_finished_slot(slot);
    if (!force_full_frame.load(std::memory_order_relaxed) && newest != no_slot &&
        previous_frame_valid.load(std::memory_order_relaxed)) {
        const frame_slot& n = frame_slots[newest];
        if (size_t(n.width.load(std::memory_order_relaxed)) *
                    size_t(n.height.load(std::memory_order_relaxed)) * 4 ==
                bytes &&
            drawn_bytes_equal(s.pixels, n.frame_pixels.load(std::memory_order_relaxed), bytes))
            return false;
    }
    if (!size_slot_buffer(slot, width, height)) return false;
    read_drawn_bytes(frame_slots[slot].frame_pixels.load(std::memory_order_relaxed), s.pixels, bytes);
    return true;
}

// Palette graphics: one index byte per pixel looked up in the first 2^bits palette entries.
bool build_palette_frame(const surface& s, int slot, int32_t width, int32_t height) {
    uint32_t* palette = s.palette;
    if (!palette || !s.pixels) return false;
    if (s.mode_number == 10) blink_mode_10_colours(palette, (tick_clock_ms() >> 9) & 1);
    size_t n = size_t(width) * size_t(height);
    int bits = s.pixel_bits > 8 ? 8 : s.pixel_bits;
    size_t entries = size_t(1) << bits;
    const auto* pixels = static_cast<const uint8_t*>(s.pixels);
    if (n != previous_pixels_size) {
        previous_pixels.resize(n);
        previous_pixels_size = n;
    } else if (!force_full_frame.load(std::memory_order_relaxed) &&
               drawn_bytes_equal(pixels, previous_pixels.data(), n) &&
               drawn_bytes_equal(palette, previous_palette, entries * 4) &&
               previous_frame_valid.load(std::memory_order_relaxed)) {
        return false;
    }
    read_drawn_bytes(previous_pixels.data(), pixels, n);
    read_drawn_bytes(previous_palette, palette, entries * 4);
    if (!size_slot_buffer(slot, width, height)) {
        previous_pixels_size = 1; // the copy no longer describes a frame
        return false;
    }
    uint32_t* frame = frame_slots[slot].frame_pixels.load(std::memory_order_relaxed);
    const uint8_t* index = previous_pixels.data();
    for (size_t i = 0; i < n; ++i)
        frame[i] = previous_palette[index[i]];
    return true;
}

//----------------------------------------------------------------------------------------------------
// Text frames: cells, blink and cursor, drawn incrementally
//----------------------------------------------------------------------------------------------------
struct cell_colours {
    uint32_t ink;
    uint32_t paper;
    uint32_t cursor;
};

cell_colours colours_of(uint8_t attribute, int32_t blink_phase) {
    uint32_t foreground = attribute & 15u;
    uint32_t background;
    bool blinking = false;
    if (text_blink_enabled.load(std::memory_order_relaxed)) {
        background = (attribute >> 4) & 7u;
        blinking = (attribute & 0x80) != 0;
    } else {
        background = attribute >> 4;
    }
    uint32_t ink = blinking && blink_phase ? background : foreground;
    return {previous_palette[ink], previous_palette[background], previous_palette[foreground]};
}

// Draws one cell's glyph (and the cursor over it) into the frame.
void draw_cell(uint32_t* frame, int32_t frame_width, int32_t x0, int32_t y0, const uint8_t* glyph,
               bool double_width, int32_t glyph_width, int32_t glyph_height, cell_colours colours,
               uint32_t cursor_mask) {
    for (int32_t r = 0; r < glyph_height; ++r) {
        uint32_t* out = frame + size_t(y0 + r) * size_t(frame_width) + x0;
        if (cursor_mask & (1u << r)) {
            for (int32_t c = 0; c < glyph_width; ++c)
                out[c] = colours.cursor;
            continue;
        }
        if (!glyph) {
            for (int32_t c = 0; c < glyph_width; ++c)
                out[c] = colours.paper;
            continue;
        }
        const uint8_t* row = glyph + r * 8;
        if (double_width) {
            for (int32_t c = 0; c < glyph_width; ++c)
                out[c] = row[c >> 1] ? colours.ink : colours.paper;
        } else {
            for (int32_t c = 0; c < glyph_width; ++c)
                out[c] = row[c] ? colours.ink : colours.paper;
        }
    }
}

// Whether the last text frame still describes the screen's look apart from its cells: not forced, the
// same cell count and the same palette. Refreshes the palette copy and sizes the cell copy either way.
bool previous_text_frame_usable(const surface& s, size_t cell_bytes) {
    bool valid = previous_frame_valid.load(std::memory_order_relaxed) != 0;
    // A forced frame is a full one: every cell is drawn anew.
    if (force_full_frame.load(std::memory_order_relaxed)) valid = false;
    if (cell_bytes != previous_cells_size) {
        previous_cells.resize(cell_bytes);
        previous_cells_size = cell_bytes;
        valid = false;
    }
    if (!valid) {
        read_drawn_bytes(previous_palette, s.palette, sizeof previous_palette);
    } else if (!drawn_bytes_equal(s.palette, previous_palette, sizeof previous_palette)) {
        read_drawn_bytes(previous_palette, s.palette, sizeof previous_palette);
        valid = false;
    }
    return valid;
}

// The cell the cursor shows in (0-based); a held wrap shows it at the start of the next row.
struct cursor_cell {
    int32_t col, row;
};
cursor_cell shown_cursor_cell(const drawn_cursor& cursor, int32_t rows) {
    cursor_cell at{cursor.col - 1, cursor.row - 1};
    if (cursor.wrap_pending == 2 && at.row < rows - 1) {
        at.col = 0;
        at.row += 1;
    }
    return at;
}

// Copies the newest finished frame into frame, the base an incremental text frame draws over; false when
// that frame is not the one previous_cells describe, so every cell must be drawn.
bool copy_previous_text_frame(int slot, uint32_t* frame, int32_t width, int32_t height) {
    int newest = newest_finished_slot(slot);
    if (newest == no_slot) {
        alert_box("Text Screen Update: Failed to locate previous frame's data for comparison");
        return false;
    }
    // The presenter dropped our last frame (a race it may win) or the size moved under us.
    if (frame_slots[newest].frame_number.load(std::memory_order_relaxed) != last_made_frame_number ||
        frame_slots[newest].width.load(std::memory_order_relaxed) != width ||
        frame_slots[newest].height.load(std::memory_order_relaxed) != height)
        return false;
    std::memcpy(frame, frame_slots[newest].frame_pixels.load(std::memory_order_relaxed),
                size_t(width) * size_t(height) * 4);
    return true;
}

// How one text frame is drawn: the glyph cell size, the blink and cursor phases and where the cursor is.
struct text_frame_look {
    int32_t glyph_width, glyph_height;
    int32_t blink_phase, cursor_phase;
    cursor_cell cursor;
    uint32_t cursor_mask; // glyph rows the cursor covers in this phase; 0 when it is hidden
};

// Draws every cell that differs from what previous_cells and the last phases describe (every cell when
// the frame is not incremental) and records what it drew.
void draw_text_cells(const surface& s, const uint8_t* cells, uint32_t* frame, int32_t width, bool incremental,
                     const text_frame_look& look) {
    const int32_t columns = s.width;
    const int32_t rows = s.height;
    const bool double_width = look.glyph_width == 16;
    const bool cursor_still =
        look.cursor.col == previous_cursor_col && look.cursor.row == previous_cursor_row;
    const bool blink_same = look.blink_phase == last_blink_phase;
    const bool cursor_phase_same = look.cursor_phase == last_cursor_phase;
    cells_drawn = 0;
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            size_t at = (size_t(row) * size_t(columns) + size_t(column)) * 2;
            uint8_t code = cells[at];
            uint8_t attribute = cells[at + 1];
            bool at_cursor = column == look.cursor.col && row == look.cursor.row;
            if (incremental && code == previous_cells[at] && attribute == previous_cells[at + 1] &&
                (!(attribute & 0x80) || blink_same) && (!at_cursor || cursor_phase_same) &&
                (!(column == previous_cursor_col && row == previous_cursor_row) || cursor_still))
                continue;
            previous_cells[at] = code;
            previous_cells[at + 1] = attribute;
            draw_cell(frame, width, column * look.glyph_width, row * look.glyph_height,
                      glyph_bitmap(s.font, code), double_width, look.glyph_width, look.glyph_height,
                      colours_of(attribute, look.blink_phase), at_cursor ? look.cursor_mask : 0);
            ++cells_drawn;
        }
    }
    last_blink_phase = look.blink_phase;
    last_cursor_phase = look.cursor_phase;
    previous_cursor_col = look.cursor.col;
    previous_cursor_row = look.cursor.row;
}

// Text surfaces: only the cells whose content, blink state or cursor state changed are drawn, over a
// copy of the previous frame.
bool build_text_frame(const surface& s, int slot, int32_t width, int32_t height, int32_t glyph_width,
                      int32_t glyph_height) {
    if (!s.palette || !s.pixels) return false;
    const size_t cell_bytes = size_t(s.width) * size_t(s.height) * 2;
    current_cells.resize(cell_bytes);
    read_drawn_bytes(current_cells.data(), s.pixels, cell_bytes);
    const uint8_t* cells = current_cells.data();

    bool valid = previous_text_frame_usable(s, cell_bytes);
    const int32_t phase = (frame_tick.load(std::memory_order_relaxed) >> 3) & 1;
    const drawn_cursor cursor = read_drawn_cursor(s);
    text_frame_look look{glyph_width, glyph_height, phase, phase, shown_cursor_cell(cursor, s.height), 0};
    const bool cursor_moved =
        look.cursor.col != previous_cursor_col || look.cursor.row != previous_cursor_row;
    const bool changed = !valid || std::memcmp(cells, previous_cells.data(), cell_bytes) != 0 ||
                         look.blink_phase != last_blink_phase || look.cursor_phase != last_cursor_phase ||
                         cursor_moved;
    if (!changed) return false;

    if (!size_slot_buffer(slot, width, height)) {
        previous_cells_size = 1; // force a full frame next time
        return false;
    }
    uint32_t* frame = frame_slots[slot].frame_pixels.load(std::memory_order_relaxed);
    if (valid) valid = copy_previous_text_frame(slot, frame, width, height);
    if (cursor.on && look.cursor_phase)
        look.cursor_mask = cursor_row_mask(cursor.start_line, cursor.end_line, glyph_height);
    draw_text_cells(s, cells, frame, width, valid, look);
    return true;
}

//----------------------------------------------------------------------------------------------------
// Choosing the path for the display surface
//----------------------------------------------------------------------------------------------------
// The frame size of the surface, or false when it cannot be shown.
bool frame_size_of(const surface& s, int32_t& width, int32_t& height, int32_t& glyph_width,
                   int32_t& glyph_height) {
    if (s.is_text) {
        if (s.font < 0 || s.font >= font_table_size) return false;
        glyph_width = font_width_table[s.font];
        glyph_height = font_height_table[s.font];
        width = int32_t(s.width) * glyph_width;
        height = int32_t(s.height) * glyph_height;
    } else {
        width = s.width;
        height = s.height;
    }
    return width > 0 && height > 0;
}

bool build_frame(const surface& s, int slot) {
    int32_t width = 0, height = 0, glyph_width = 0, glyph_height = 0;
    if (!frame_size_of(s, width, height, glyph_width, glyph_height)) return false;
    if (s.is_text) {
        if (glyph_height > 32) return false; // loaded fonts are not drawn here
        return build_text_frame(s, slot, width, height, glyph_width, glyph_height);
    }
    if (s.pixel_bits == 32) return build_true_colour_frame(s, slot, width, height);
    return build_palette_frame(s, slot, width, height);
}

} // namespace

//----------------------------------------------------------------------------------------------------
// Start-up and the housekeeping thread's production step
//----------------------------------------------------------------------------------------------------
void frame_production_init() {
    renderer_state_reset();
    frame_slots_reset();
    frame_production_reset();
}

void mono_blink_table_init() {
    static constexpr uint32_t levels[3] = {0x000000, 0x808080, 0xFFFFFF};
    for (int a = 0; a < 9; ++a) {
        mono_blink_table[0][a] = levels[a / 3];
        mono_blink_table[1][a] = levels[a % 3];
    }
}

uint32_t cursor_row_mask(int32_t s, int32_t e, int32_t h) {
    int32_t bottom = h == 16 ? 14 : h - 1;
    if (e == 0) return s == 0 ? rows_down(0, 0, h) : 0;
    if (e < s) return rows_down(e, h - 1, h);
    if (s == e) return s <= 3 ? rows_down(s, s, h) : rows_up(bottom, 1, h);
    if (s >= 3) {
        if (e == s + 1) return rows_up(bottom, 2, h);
        if (e == s + 2) return rows_up(bottom, 3, h);
        return rows_up(h - 1, h / 2, h);
    }
    if (s <= 1) return e <= 3 ? rows_down(s, e, h) : rows_down(s, h - 1, h);
    // s == 2
    if (e == 3) return rows_down(2, 3, h);
    if (e == 4) return rows_up(bottom, 3, h);
    return rows_down(2, h - 1, h);
}

void produce_frame() {
    grant_pause_if_requested();
    if (production_pause.load(std::memory_order_acquire) == production_pause_state::off) {
        int slot = take_slot_for_filling();
        if (slot == no_slot) {
            alert_box("Software frame buffer: Failed to find available frame");
            return;
        }
        const surface* s = registry.display.load(std::memory_order_acquire);
        bool made = s && s->in_use && build_frame(*s, slot);
        if (made) {
            force_full_frame.store(0, std::memory_order_relaxed);
            previous_frame_valid.store(1, std::memory_order_relaxed);
            last_made_frame_number = frame_slots[slot].frame_number.load(std::memory_order_relaxed);
            publish_filled_slot(slot);
        } else {
            release_filled_slot(slot);
        }
    }
    grant_pause_if_requested();
}

void frame_production_reset() {
    previous_pixels.clear();
    previous_pixels_size = 1;
    std::memset(previous_palette, 0, sizeof previous_palette);
    previous_cells.clear();
    previous_cells_size = 1;
    current_cells.clear();
    last_blink_phase = 0;
    last_cursor_phase = 0;
    previous_cursor_col = -1;
    previous_cursor_row = -1;
    last_made_frame_number = 0;
    cells_drawn = 0;
}

int32_t last_text_frame_cells_drawn() {
    return cells_drawn;
}

} // namespace zantrel
