// Frame production: turns the display surface into 32-bit frames in the frame slots, only when something
// visible changed; text screens are redrawn cell by cell over a copy of the previous frame, with blinking
// and the cursor. Runs on the housekeeping thread.
#pragma once
#include <atomic>
#include <cstdint>

namespace zantrel {

struct surface;

// The runtime's blink setting: 1 makes attribute bit 7 blink, 0 makes it a bright-background bit.
extern std::atomic<int32_t> text_blink_enabled;

// Colours of the monochrome mode's four attributes in the two blink phases, by attribute 0..8.
extern uint32_t mono_blink_table[2][9];
// Start-up: attribute a = 3 × l0 + l1 shows level l0 in phase 0 and l1 in phase 1 (black, grey, white).
void mono_blink_table_init();

// Start-up, first step: the presentation's cached OpenGL state forgotten and the three frame slots free
// with frame number 0, no buffer and zero sizes.
void frame_production_init();

// One production step of the housekeeping thread: grants a pending pause, and makes at most one frame
// from the display surface when it differs from the last one.
void produce_frame();

// Forgets everything remembered about the last frame (copies, phases, cursor); frame slots are untouched.
void frame_production_reset();

// Cells redrawn by the last text frame; for tests and measurements.
int32_t last_text_frame_cells_drawn();

// The cursor's rows within a cell of glyph height h for the cursor shape start..end (scan lines), as a
// bit mask with bit r for row r.
uint32_t cursor_row_mask(int32_t start_line, int32_t end_line, int32_t h);

} // namespace zantrel
