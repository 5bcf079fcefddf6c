// Frame production and the frame handoff, stepped by hand on one thread: the producer's slot choice, the
// presenter's take, the change detection of every path, and the incremental text frames.
#include "core/flags.h"
#include "core/presentation_requests.h"
#include "core/production_requests.h"
#include "display/frame_production.h"
#include "display/frame_slots.h"
#include "display/full_screen_placement.h"
#include "display/presentation_mapping.h"
#include "display/renderer.h"
#include "display/window_follow.h"
#include "display/window_keys.h"
#include "display/window_ready.h"
#include "input/key_codes.h"
#include "input/key_events.h"
#include "input/key_queue.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "surfaces/fonts.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zantrel;

namespace {

// A surface record with storage of its own, installed as the display surface.
struct test_screen {
    // Points into the store and palette below once graphics() or text() has filled it in. Both
    // take the pointers after sizing the vectors, since an assign may move the storage. A test
    // must not resize either vector afterwards.
    surface record{};
    std::vector<uint8_t> store;
    std::vector<uint32_t> palette = std::vector<uint32_t>(256, 0);

    uint8_t* bytes() { return store.data(); }
    // Column and row count from 0 here, while cursor_col and cursor_row in the record count from
    // 1. On an 80-column screen cell (79, 24) lies at (24 * 80 + 79) * 2 = 3998, the last pair of
    // the 4000 bytes. There is no range check.
    void set_cell(int column, int row, uint8_t code, uint8_t attribute) {
        size_t at = (size_t(row) * record.width + column) * 2;
        store[at] = code;
        store[at + 1] = attribute;
    }
};

// Texts of the message boxes raised during the current test, in order. SetUp empties it, so a test
// can demand that nothing was reported or look at the exact wording.
std::vector<std::string> alerts;

class display : public ::testing::Test {
  protected:
    // Slots, production state, tick and flags are globals shared by every test in the program, so
    // each is put back to a known value here. A test may therefore count on frame tick 0 (phase
    // 0), free slots and blinking switched on.
    void SetUp() override {
        font_metrics_init();
        fonts_init();
        mono_blink_table_init();
        frame_slots_reset();
        frame_production_reset();
        force_full_frame = 0;
        previous_frame_valid = 0;
        production_pause = production_pause_state::off;
        frame_tick = 0;
        text_blink_enabled = 1;
        alerts.clear();
        platform::set_message_box_backend([](const std::string& text, const std::string&, uint32_t) {
            alerts.push_back(text);
            return platform::answer_ok;
        });
    }
    void TearDown() override {
        // The registry holds a pointer to this fixture's own record, which goes away with the
        // fixture. Leaving it set would let a later produce_frame() read freed memory.
        registry.display = nullptr;
        platform::set_message_box_backend({});
        frame_slots_reset();
    }

    // Mode 2: 640 × 200, one index byte per pixel, black and white.
    test_screen& graphics(int width = 640, int height = 200, int bits = 1, int mode = 2) {
        screen.record = surface{};
        screen.record.in_use = 1;
        screen.record.width = uint16_t(width);
        screen.record.height = uint16_t(height);
        screen.record.pixel_bytes = 1;
        screen.record.pixel_bits = uint8_t(bits);
        screen.record.mode_number = uint16_t(mode);
        screen.record.font = 8;
        // The assign may move the bytes, so record.pixels is set from store.data() further down
        // and not before.
        screen.store.assign(size_t(width) * height, 0);
        screen.palette.assign(256, 0);
        screen.palette[0] = 0x00000000;
        screen.palette[1] = 0x00FFFFFF;
        screen.record.pixels = screen.store.data();
        screen.record.palette = screen.palette.data();
        registry.display = &screen.record;
        return screen;
    }

    // Mode 0 text with the sixteen standard colours in the palette.
    test_screen& text(int columns = 80, int rows = 25, int font = 16) {
        static const uint32_t colours[16] = {
            0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
            0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
        screen.record = surface{};
        screen.record.in_use = 1;
        screen.record.is_text = 1;
        screen.record.width = uint16_t(columns);
        screen.record.height = uint16_t(rows);
        screen.record.pixel_bytes = 2;
        screen.record.pixel_bits = 16;
        screen.record.mode_number = 0;
        screen.record.font = font;
        screen.record.cursor_col = 1;
        screen.record.cursor_row = 1;
        screen.record.cursor_start_line = 4;
        screen.record.cursor_end_line = 4;
        screen.store.assign(size_t(columns) * rows * 2, 0);
        // Each cell is a character byte followed by its attribute byte. The screen starts as
        // spaces in grey on black, so any pixel that is not black comes from what a test adds.
        for (size_t i = 0; i < screen.store.size(); i += 2) {
            screen.store[i] = 0x20;
            screen.store[i + 1] = 0x07;
        }
        screen.palette.assign(256, 0);
        std::memcpy(screen.palette.data(), colours, sizeof colours);
        screen.record.pixels = screen.store.data();
        screen.record.palette = screen.palette.data();
        registry.display = &screen.record;
        return screen;
    }

    test_screen screen;
};

// Reads the slots one after another, which gives a consistent count only while no other thread
// changes the state asked about. The two-thread test asks about the shown state alone, and does so
// from the thread that takes frames.
int count_in_state(int32_t state) {
    int n = 0;
    for (auto& slot : frame_slots)
        n += slot.state.load() == state;
    return n;
}

// Finds a slot by its number without looking at its state, so the frame may be ready or shown.
// Once the slot has been reused the old number is gone and the answer is no_slot.
int slot_numbered(uint64_t number) {
    for (int i = 0; i < frame_slot_count; ++i)
        if (frame_slots[i].frame_number.load() == number) return i;
    return no_slot;
}

// The row stride is the slot's current width, not its capacity, because a buffer may be larger
// than the frame in it. The slot is used as an index unchecked, so it must be a real one.
uint32_t pixel(int slot, int x, int y) {
    return frame_slots[slot].frame_pixels.load()[size_t(y) * frame_slots[slot].width.load() + x];
}

// Draws an 80 × 25 text screen from scratch, independently of production: the picture the window should
// show for the given cells, palette, phase and cursor.
std::vector<uint32_t> reference_text_frame(const test_screen& s, int phase, int cursor_col, int cursor_row) {
    // The cursor position handed in counts from 0, unlike the record's own, and the record's
    // position is not read here. Blinking is taken as enabled: text_blink_enabled is not consulted
    // either.
    const surface& r = s.record;
    int gw = font_width_table[r.font], gh = font_height_table[r.font];
    int fw = r.width * gw, fh = r.height * gh;
    std::vector<uint32_t> out(size_t(fw) * fh);
    uint32_t cursor_rows = cursor_row_mask(r.cursor_start_line, r.cursor_end_line, gh);
    for (int y = 0; y < fh; ++y) {
        for (int x = 0; x < fw; ++x) {
            int column = x / gw, row = y / gh, gx = x % gw, gy = y % gh;
            size_t at = (size_t(row) * r.width + column) * 2;
            uint8_t code = s.store[at], attribute = s.store[at + 1];
            // Bits 0 to 3 give the foreground, bits 4 to 6 the background and bit 7 the blinking.
            // So 0x8E is colour 14 on colour 0, blinking. In phase 1 such a character is inked in
            // its background colour and disappears.
            int fg = attribute & 15, bg = (attribute >> 4) & 7;
            int ink = (attribute & 0x80) && phase ? bg : fg;
            const uint8_t* glyph = glyph_bitmap(r.font, code);
            // Glyph bitmaps are 8 pixels wide for every font. A 16-pixel cell shows each bitmap
            // column twice: cell pixels 6 and 7 both read column 3.
            int glyph_x = gw == 16 ? gx / 2 : gx;
            uint32_t colour = glyph[gy * 8 + glyph_x] ? s.palette[ink] : s.palette[bg];
            // Bit gy of the mask says whether that pixel row of the cell belongs to the cursor.
            // The cursor takes the plain foreground and not the blinked ink, so it stays visible
            // on a blinking cell whose character is hidden in the same phase.
            if (r.cursor_on && phase && column == cursor_col && row == cursor_row && (cursor_rows >> gy & 1))
                colour = s.palette[fg];
            out[size_t(y) * fw + x] = colour;
        }
    }
    return out;
}

TEST_F(display, a_two_colour_screen_gives_frames_of_its_two_palette_entries) {
    auto& s = graphics();
    // Every third pixel of one row is set, so a wrong stride or a shifted row shows up as a
    // mismatch at a definite position.
    for (int x = 0; x < 640; x += 3)
        s.store[size_t(7) * 640 + x] = 1;
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    ASSERT_EQ(frame_slots[slot].width.load(), 640);
    ASSERT_EQ(frame_slots[slot].height.load(), 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(pixel(slot, x, y), s.palette[s.store[size_t(y) * 640 + x]]) << x << "," << y;
}

TEST_F(display, an_unchanged_screen_gives_no_frame_but_the_latest_number_still_advances) {
    graphics();
    produce_frame();
    uint64_t first = latest_frame_number.load();
    EXPECT_EQ(count_in_state(slot_ready), 1);
    // Each call spends a number even when it makes no frame. A reader therefore can't take the
    // latest number as proof that a slot carries it; here the only ready slot keeps the number of
    // the first call.
    for (int call = 1; call <= 5; ++call) {
        produce_frame();
        EXPECT_EQ(latest_frame_number.load(), first + call);
        EXPECT_EQ(count_in_state(slot_ready), 1);
    }
    EXPECT_EQ(frame_slots[slot_numbered(first)].state.load(), slot_ready);
}

// One bit per pixel can show entries 0 and 1 only, so a change to entry 2 must not cost a frame.
TEST_F(display, only_the_palette_entries_the_depth_can_show_are_compared) {
    auto& s = graphics();
    produce_frame();
    int ready = count_in_state(slot_ready);
    s.palette[2] = 0xFF123456;
    produce_frame();
    EXPECT_EQ(count_in_state(slot_ready), ready) << "entry 2 is not shown on a two-colour screen";
    // No pixel uses entry 1, since the whole screen is 0, yet a frame is made: the palette is
    // compared by itself, not by its effect on the picture. That is why the pixel checked below is
    // still the colour of entry 0.
    s.palette[1] = 0xFF00FF00;
    produce_frame();
    EXPECT_EQ(count_in_state(slot_ready), ready + 1) << "entry 1 is";
    EXPECT_EQ(pixel(slot_numbered(latest_frame_number.load()), 0, 0), 0x00000000u);
}

TEST_F(display, the_oldest_ready_frame_is_recycled_when_no_slot_is_free) {
    auto& s = graphics();
    produce_frame(); // frame 1
    // Taking frame 1 parks one of the three slots in the shown state, which leaves two for the
    // producer. The next two frames fill both, and the one after that has to reuse a ready slot.
    taken_frame shown = take_newest_frame();
    ASSERT_TRUE(shown.changed);
    s.store[0] = 1;
    produce_frame(); // frame 2
    s.store[1] = 1;
    produce_frame(); // frame 3: now one slot shown and two ready
    ASSERT_EQ(count_in_state(slot_shown), 1);
    ASSERT_EQ(count_in_state(slot_ready), 2);
    int oldest_ready = slot_numbered(2);
    // Each call in this test is preceded by a changed pixel, because an unchanged screen would
    // make no frame and the slots would not fill up.
    s.store[2] = 1;
    produce_frame(); // frame 4 goes where frame 2 was
    EXPECT_EQ(slot_numbered(4), oldest_ready);
    EXPECT_EQ(slot_numbered(2), no_slot);
    EXPECT_EQ(frame_slots[shown.slot].state.load(), slot_shown) << "the shown frame is never taken";
    EXPECT_TRUE(alerts.empty());

    // Frame 4 is now the newest. Taking it gives back the slot of frame 1, which was shown until
    // now, and that of frame 3, which was passed over without being shown.
    taken_frame next = take_newest_frame();
    EXPECT_TRUE(next.changed);
    EXPECT_EQ(next.slot, oldest_ready);
    EXPECT_EQ(count_in_state(slot_shown), 1);
    EXPECT_EQ(count_in_state(slot_free), 2) << "frames 1 and 3 are dropped";
}

TEST_F(display, taking_the_newest_frame_drops_the_older_ones_and_keeps_it_while_nothing_newer_comes) {
    auto& s = graphics();
    EXPECT_EQ(take_newest_frame().slot, no_slot) << "nothing to present before the first frame";
    produce_frame();
    s.store[5] = 1;
    produce_frame();
    int newest = slot_numbered(latest_frame_number.load());
    taken_frame first = take_newest_frame();
    EXPECT_EQ(first.slot, newest);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(count_in_state(slot_free), 2);
    // With nothing newer ready the presenter gets the same slot back with changed false. It can
    // draw the window again from it, and the slot stays out of the producer's reach.
    taken_frame again = take_newest_frame();
    EXPECT_EQ(again.slot, newest);
    EXPECT_FALSE(again.changed);
}

// Numbers start from 0 after the reset, so two calls without a surface leave the latest at 2. A
// slot left in the filling state would be lost for good, hence the check that all three are free
// again.
TEST_F(display, an_absent_display_surface_spends_the_number_and_frees_the_slot) {
    registry.display = nullptr;
    produce_frame();
    produce_frame();
    EXPECT_EQ(latest_frame_number.load(), 2u);
    EXPECT_EQ(count_in_state(slot_free), 3);
}

TEST_F(display, a_forced_full_frame_is_made_exactly_once_from_an_unchanged_screen) {
    for (bool is_text : {false, true}) {
        SCOPED_TRACE(is_text ? "text" : "graphics");
        // The second pass must begin as the first did: without these resets the graphics frame
        // would still occupy a slot and the comparison would start from leftover state.
        frame_slots_reset();
        frame_production_reset();
        previous_frame_valid = 0;
        if (is_text)
            text();
        else
            graphics();
        produce_frame();
        // Moves the frame from ready to shown, so the ready count returns to 0 and a later count
        // of 1 can only come from a new frame.
        take_newest_frame();
        produce_frame();
        ASSERT_EQ(count_in_state(slot_ready), 0);
        // The screen is identical to the last frame, so only this flag can cause another.
        // produce_frame() clears it itself; if it stayed set, each of the two further calls would
        // publish a frame as well.
        force_full_frame = 1;
        produce_frame();
        EXPECT_EQ(count_in_state(slot_ready), 1);
        EXPECT_EQ(force_full_frame.load(), 0);
        produce_frame();
        produce_frame();
        EXPECT_EQ(count_in_state(slot_ready), 1);
    }
}

TEST_F(display, a_requested_pause_is_granted_and_nothing_is_read_until_it_is_lifted) {
    auto& s = graphics();
    production_pause = production_pause_state::requested;
    uint64_t before = latest_frame_number.load();
    // The producer grants the pause from inside its own call and then returns without spending a
    // number. This differs from an absent surface, where the number advances.
    produce_frame();
    EXPECT_EQ(production_pause.load(), production_pause_state::granted);
    EXPECT_EQ(latest_frame_number.load(), before);
    EXPECT_EQ(count_in_state(slot_free), 3);
    s.record.pixels = nullptr; // a rebuild in progress: production must not look at it
    // With the pause already granted a further call must also return early. Reading the surface
    // now would go through a null pixel pointer.
    produce_frame();
    EXPECT_EQ(count_in_state(slot_free), 3);
    s.record.pixels = s.store.data();
    production_pause = production_pause_state::off;
    produce_frame();
    EXPECT_EQ(count_in_state(slot_ready), 1);
}

TEST_F(display, text_frames_have_the_font_cell_size) {
    struct size_case {
        int font, width, height;
    };
    // The font number is mostly the cell height at 8 pixels wide. Fonts 9 and 17 have cells 16
    // pixels wide and 8 or 16 high, so 80 columns give 80 * 16 = 1280 pixels.
    for (size_case c : {size_case{16, 640, 400}, size_case{9, 1280, 200}, size_case{8, 640, 200},
                        size_case{14, 640, 350}, size_case{17, 1280, 400}}) {
        SCOPED_TRACE(c.font);
        // Slot buffers keep their size when a smaller frame follows, so an exact capacity can only
        // be expected from emptied slots. A buffer left from 640 × 400 holds 1,024,000 bytes,
        // while the 640 × 200 case wants 512,000.
        frame_slots_reset();
        frame_production_reset();
        text(80, 25, c.font);
        produce_frame();
        int slot = slot_numbered(latest_frame_number.load());
        ASSERT_NE(slot, no_slot);
        EXPECT_EQ(frame_slots[slot].width.load(), c.width);
        EXPECT_EQ(frame_slots[slot].height.load(), c.height);
        EXPECT_EQ(frame_slots[slot].capacity.load(), c.width * c.height * 4);
    }
}

TEST_F(display, text_frames_redraw_only_changed_blinking_and_cursor_cells) {
    auto& s = text();
    s.record.cursor_on = 1;
    s.record.cursor_col = 40;
    s.record.cursor_row = 12;
    for (int column = 0; column < 5; ++column)
        s.set_cell(column, 3, 'B', 0x8E); // five blinking cells
    // There is no earlier frame to build on, so all 80 * 25 = 2000 cells are drawn.
    produce_frame();
    EXPECT_EQ(last_text_frame_cells_drawn(), 2000);

    take_newest_frame();
    s.set_cell(10, 20, 'x', 0x07);
    s.set_cell(11, 20, 'y', 0x1F);
    s.set_cell(79, 24, 'z', 0x07);
    // The phase is bit 3 of the tick: ticks 0 to 7 are phase 0, 8 to 15 phase 1, and 16 to 23
    // phase 0 again. At tick 1 the blinking cells and the cursor look as before, so only the three
    // written cells count.
    frame_tick = 1; // same phase
    produce_frame();
    EXPECT_EQ(last_text_frame_cells_drawn(), 3);

    // Taking the frame empties the ready state, so the check after the next call shows that no
    // frame was published at tick 2.
    take_newest_frame();
    frame_tick = 2;
    produce_frame();
    EXPECT_EQ(count_in_state(slot_ready), 0) << "nothing changed, no frame";

    frame_tick = 8; // blink and cursor phase on
    produce_frame();
    EXPECT_EQ(last_text_frame_cells_drawn(), 5 + 1) << "the blinking cells and the cursor's cell";

    take_newest_frame();
    frame_tick = 16; // phase off again, one more cell changed
    // The new character lies outside the blinking cells and the cursor's cell, so it adds exactly
    // one to the six that the phase change redraws.
    s.set_cell(0, 0, 'Q', 0x07);
    produce_frame();
    EXPECT_EQ(last_text_frame_cells_drawn(), 5 + 1 + 1);
}

TEST_F(display, a_palette_change_on_a_text_screen_redraws_every_cell) {
    auto& s = text();
    produce_frame();
    take_newest_frame();
    // Cells hold colour numbers, not colours. Their bytes are unchanged here, so comparing cells
    // alone would miss this and leave the old colour on the screen.
    s.palette[7] = 0xFF102030;
    produce_frame();
    EXPECT_EQ(last_text_frame_cells_drawn(), 2000);
    // The screen held only spaces, which show background alone. The full block makes colour 7
    // visible, and the pixel read at (3, 3) lies inside that first 8 × 16 cell.
    s.set_cell(0, 0, 219, 0x07); // a full block shows the new foreground
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(pixel(slot, 3, 3), 0xFF102030u);
}

TEST_F(display, a_blinking_character_shows_in_the_off_phase_and_vanishes_in_the_on_phase) {
    auto& s = text();
    s.set_cell(0, 0, 219, 0x87); // full block, grey on black, blinking
    frame_tick = 0;
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(pixel(slot, 2, 5), 0xFFAAAAAAu);
    take_newest_frame();
    frame_tick = 8;
    // The cell's bytes did not change between the two frames; only the phase did. The block is
    // then drawn in its background colour, so the same pixel turns from grey to black.
    produce_frame();
    slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(pixel(slot, 2, 5), 0xFF000000u);

    text_blink_enabled = 0; // bit 7 is then a bright background and nothing blinks
    // Neither the cells nor the tick change with the switch, so the test forces a full frame to
    // see its effect. The tick still says phase 1, and the pixel checked is foreground: it shows
    // that the character no longer vanishes.
    force_full_frame = 1;
    take_newest_frame();
    produce_frame();
    slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(pixel(slot, 2, 5), 0xFFAAAAAAu);
}

TEST_F(display, the_cursor_shape_fills_the_rows_of_the_table) {
    struct cursor_case {
        int start, end, h;
        std::vector<int> rows;
    };
    // Each case gives the start line, end line and font height, then the pixel rows lit. In this
    // table a start not above an end of at most 3 is taken literally, as 0 to 3 lights rows 0 to
    // 3, while 4 to 4 lands near the bottom: row 14, 13 or 7 for heights 16, 14 and 8.
    const cursor_case cases[] = {
        {6, 7, 16, {13, 14}},
        {0, 0, 16, {0}},
        {7, 6, 16, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {5, 0, 16, {}},
        {3, 3, 16, {3}},
        {4, 4, 16, {14}},
        {4, 4, 14, {13}},
        {4, 4, 8, {7}},
        {3, 5, 16, {12, 13, 14}},
        {3, 9, 16, {8, 9, 10, 11, 12, 13, 14, 15}},
        {5, 12, 8, {4, 5, 6, 7}},
        {0, 3, 16, {0, 1, 2, 3}},
        {1, 2, 8, {1, 2}},
        {1, 5, 8, {1, 2, 3, 4, 5, 6, 7}},
        {2, 3, 16, {2, 3}},
        {2, 4, 16, {12, 13, 14}},
        {2, 5, 8, {2, 3, 4, 5, 6, 7}},
        {20, 17, 16, {}},
        {30, 30, 16, {14}},
        {0, 1, 14, {0, 1}},
    };
    for (const cursor_case& c : cases) {
        uint32_t expected = 0;
        for (int r : c.rows)
            expected |= 1u << r;
        EXPECT_EQ(cursor_row_mask(c.start, c.end, c.h), expected) << c.start << ".." << c.end << " h " << c.h;
    }
}

TEST_F(display, the_cursor_is_drawn_in_the_cells_foreground_on_its_rows_in_the_on_phase) {
    auto& s = text();
    s.record.cursor_on = 1;
    s.record.cursor_col = 3;
    s.record.cursor_row = 2;
    s.record.cursor_start_line = 6;
    s.record.cursor_end_line = 7;
    // The cursor at column 3, row 2 covers this cell, because set_cell() counts from 0. A space
    // leaves the cell wholly background, so any yellow pixel in it belongs to the cursor.
    s.set_cell(2, 1, ' ', 0x1E); // yellow on blue
    frame_tick = 8;
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    for (int y = 16; y < 32; ++y) {
        uint32_t expected = (y == 16 + 13 || y == 16 + 14) ? 0xFFFFFF55u : 0xFF0000AAu;
        EXPECT_EQ(pixel(slot, 16, y), expected) << y;
    }
}

TEST_F(display, a_pending_wrap_shows_the_cursor_at_the_start_of_the_next_row) {
    auto& s = text();
    s.record.cursor_on = 1;
    s.record.cursor_col = 80;
    s.record.cursor_row = 5;
    // With a wrap pending the cursor is still recorded at column 80, but the next character will
    // go to the following row. The picture shows it there: row 6 starts at y = 80, and cursor row
    // 14 gives y = 94.
    s.record.wrap_pending = 2;
    frame_tick = 8;
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(pixel(slot, 0, 5 * 16 + 14), 0xFFAAAAAAu) << "column 1 of row 6";
    EXPECT_EQ(pixel(slot, 79 * 8, 4 * 16 + 14), 0xFF000000u);

    // On the last row the cursor stays where it is.
    frame_slots_reset();
    // Drawing again from nothing puts the cursor in the picture at once. An incremental frame
    // would not show a cursor moved onto an unchanged cell until the next phase change.
    frame_production_reset();
    s.record.cursor_row = 25;
    produce_frame();
    slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(pixel(slot, 79 * 8, 24 * 16 + 14), 0xFFAAAAAAu);
}

TEST_F(display, a_cursor_moved_onto_an_unchanged_cell_appears_there_at_the_next_phase_change) {
    auto& s = text();
    s.record.cursor_on = 1;
    frame_tick = 8;
    produce_frame();
    take_newest_frame();
    // The cursor leaves column 1 for column 10 within the same phase, and no cell is written. The
    // frame only removes the old cursor; the new place stays black until the phase goes off at
    // tick 16 and on again at tick 24.
    s.record.cursor_col = 10;
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(last_text_frame_cells_drawn(), 1) << "only the cell the cursor left";
    EXPECT_EQ(pixel(slot, 0, 14), 0xFF000000u);
    EXPECT_EQ(pixel(slot, 9 * 8, 14), 0xFF000000u);
    take_newest_frame();
    frame_tick = 16;
    produce_frame();
    take_newest_frame();
    frame_tick = 24;
    produce_frame();
    slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(pixel(slot, 9 * 8, 14), 0xFFAAAAAAu);
}

TEST_F(display, incremental_text_frames_always_equal_a_screen_drawn_from_scratch) {
    // The fixed seed gives the same sequence of draws on each run, so a failing step can be met
    // again.
    std::mt19937 random(12345);
    for (int font : {16, 9, 14}) {
        SCOPED_TRACE(font);
        frame_slots_reset();
        frame_production_reset();
        previous_frame_valid = 0;
        auto& s = text(80, 25, font);
        s.record.cursor_on = 1;
        // The cursor stays put for the whole run. A moved one appears only at the next phase
        // change, and the reference picture, which draws it at once, would then differ without any
        // fault in the frames.
        s.record.cursor_col = 7;
        s.record.cursor_row = 9;
        s.record.cursor_start_line = uint8_t(random() % 16);
        s.record.cursor_end_line = uint8_t(random() % 16);
        for (int step = 0; step < 60; ++step) {
            int changes = random() % 40;
            for (int k = 0; k < changes; ++k)
                s.set_cell(random() % 80, random() % 25, uint8_t(random()), uint8_t(random()));
            // The tick moves by 0 to 5, so some steps stay in a phase and others cross into the
            // next. It is not reset between fonts, and the phase for the reference is therefore
            // worked out from the tick itself.
            frame_tick = frame_tick + int(random() % 6);
            produce_frame();
            // About one step in three leaves its frame untaken. The producer then has to reuse
            // slots whose old pictures differ in age, which is where a missed cell would show.
            if (random() % 3) take_newest_frame(); // the presenter does not always keep up
            // The newest frame may be ready or already shown, depending on whether it was taken.
            // If a step changed nothing, this is an older frame, and it must still match the
            // screen.
            int newest = newest_finished_slot(no_slot);
            ASSERT_NE(newest, no_slot);
            int phase = (frame_tick >> 3) & 1;
            // Position (6, 8) is the record's column 7, row 9 counted from 0.
            auto expected = reference_text_frame(s, phase, 6, 8);
            const uint32_t* got = frame_slots[newest].frame_pixels.load();
            ASSERT_EQ(std::memcmp(got, expected.data(), expected.size() * 4), 0) << "step " << step;
        }
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(display, the_monochrome_blink_table_alternates_levels_by_attribute) {
    // The first index is the phase, the second the attribute. The level is the attribute divided
    // by 3 in phase 0 and the remainder in phase 1: attribute 5 gives 1 (grey), then 2 (white).
    // Attributes 0, 4 and 8 give the same level twice and so hold steady.
    const uint32_t phase0[9] = {0, 0, 0, 0x808080, 0x808080, 0x808080, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    const uint32_t phase1[9] = {0, 0x808080, 0xFFFFFF, 0, 0x808080, 0xFFFFFF, 0, 0x808080, 0xFFFFFF};
    for (int a = 0; a < 9; ++a) {
        EXPECT_EQ(mono_blink_table[0][a], phase0[a]) << a;
        EXPECT_EQ(mono_blink_table[1][a], phase1[a]) << a;
    }
}

TEST_F(display, the_monochrome_mode_computes_its_first_four_colours_from_the_attributes) {
    auto& s = graphics(640, 350, 2, 10);
    // Entries 4 to 7 carry the attributes of colours 0 to 3. Producing a frame looks them up in
    // the blink table and writes the results into entries 0 to 3, replacing the white that
    // graphics() put in entry 1.
    s.palette[4] = 0;
    s.palette[5] = 4;
    s.palette[6] = 8;
    s.palette[7] = 99; // not an attribute: shown black rather than read past the table
    s.store[1] = 1;
    s.store[2] = 2;
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    EXPECT_EQ(s.palette[0], 0u);
    EXPECT_EQ(s.palette[1], 0x808080u);
    EXPECT_EQ(s.palette[2], 0xFFFFFFu);
    EXPECT_EQ(s.palette[3], 0u);
    EXPECT_EQ(pixel(slot, 1, 0), 0x808080u);
    EXPECT_EQ(pixel(slot, 2, 0), 0xFFFFFFu);
}

TEST_F(display, a_true_colour_screen_is_copied_as_it_is_and_only_when_it_changed) {
    screen.record = surface{};
    screen.record.in_use = 1;
    screen.record.width = 32;
    screen.record.height = 16;
    screen.record.pixel_bytes = 4;
    screen.record.pixel_bits = 32;
    screen.record.mode_number = 32;
    // This record points at a local buffer and has no palette of its own: the pixels are already
    // colours. The buffer must outlive the last produce_frame() of the test.
    std::vector<uint32_t> store(32 * 16);
    // The multiplier is odd, so modulo 2 to the 32nd every pixel gets a different value, and a
    // pixel copied to the wrong place can't match by chance.
    for (size_t i = 0; i < store.size(); ++i)
        store[i] = uint32_t(i * 2654435761u);
    screen.record.pixels = store.data();
    registry.display = &screen.record;
    produce_frame();
    int slot = slot_numbered(latest_frame_number.load());
    ASSERT_NE(slot, no_slot);
    EXPECT_EQ(std::memcmp(frame_slots[slot].frame_pixels.load(), store.data(), store.size() * 4), 0);
    take_newest_frame();
    produce_frame();
    EXPECT_EQ(count_in_state(slot_ready), 0);
    // Flips the lowest bit of one pixel, the smallest change there is. The comparison has to
    // notice it although the eye would not.
    store[100] ^= 1;
    produce_frame();
    EXPECT_EQ(count_in_state(slot_ready), 1);
}

TEST_F(display, slot_buffers_grow_to_the_exact_size_and_never_shrink) {
    ASSERT_TRUE(size_slot_buffer(0, 320, 200));
    EXPECT_EQ(frame_slots[0].capacity.load(), 320 * 200 * 4);
    uint32_t* small = frame_slots[0].frame_pixels.load();
    // The frame's width and height change although the buffer does not. Readers must go by those
    // two and not by the capacity, which stays at 320 * 200 * 4 = 256,000 bytes.
    ASSERT_TRUE(size_slot_buffer(0, 160, 100));
    EXPECT_EQ(frame_slots[0].frame_pixels.load(), small) << "no new buffer for a smaller frame";
    EXPECT_EQ(frame_slots[0].capacity.load(), 320 * 200 * 4);
    EXPECT_EQ(frame_slots[0].width.load(), 160);
    EXPECT_EQ(frame_slots[0].height.load(), 100);
    ASSERT_TRUE(size_slot_buffer(0, 640, 200));
    EXPECT_EQ(frame_slots[0].capacity.load(), 640 * 200 * 4);
    ASSERT_TRUE(size_slot_buffer(0, 16, 16));
    EXPECT_EQ(frame_slots[0].capacity.load(), 640 * 200 * 4);
}

TEST(display_layout, a_frame_the_size_of_the_window_is_drawn_pixel_for_pixel) {
    for (int32_t mode : {fullscreen_windowed, fullscreen_stretched, fullscreen_aspect_kept}) {
        // Smoothing is asked for by the last argument but comes back as 0, because a frame drawn
        // at its own size has nothing to smooth. The target corners are inclusive, so 640 pixels
        // end at 639.
        presentation_layout l = layout_frame(640, 200, 640, 200, mode, 1);
        EXPECT_EQ(l.target_x1, 0);
        EXPECT_EQ(l.target_y1, 0);
        EXPECT_EQ(l.target_x2, 639);
        EXPECT_EQ(l.target_y2, 199);
        EXPECT_EQ(l.frame_scale_x, 1.0f);
        EXPECT_EQ(l.frame_scale_y, 1.0f);
        EXPECT_EQ(l.smooth_scaling, 0);
        EXPECT_EQ(l.bar_mode, bars_none);
    }
}

TEST(display_layout, a_windowed_frame_smaller_than_the_window_sits_unscaled_at_the_top_left) {
    presentation_layout l = layout_frame(640, 200, 640, 400, fullscreen_windowed, 1);
    EXPECT_EQ(l.target_x2, 639);
    EXPECT_EQ(l.target_y2, 199);
    EXPECT_EQ(l.frame_scale_y, 1.0f);
    EXPECT_EQ(l.smooth_scaling, 0) << "smoothing belongs to full screen only";
}

TEST(display_layout, full_screen_layouts_stretch_or_keep_the_aspect_with_bars) {
    struct layout_case {
        int32_t fw, fh, ww, wh, mode;
        int32_t x1, y1, x2, y2, bars;
    };
    // With the aspect kept the smaller scale wins and the rest is split in two. For 640 × 200 in
    // 1920 × 1080 the scales are 3 and 5.4; at 3 the picture is 600 high, leaving (1080 - 600) / 2
    // = 240 above it, so it covers rows 240 to 839.
    const layout_case cases[] = {
        {640, 200, 1920, 1080, fullscreen_stretched, 0, 0, 1919, 1079, bars_none},
        {640, 200, 1920, 1080, fullscreen_aspect_kept, 0, 240, 1919, 839, bars_top_bottom},
        {640, 200, 1280, 1024, fullscreen_aspect_kept, 0, 312, 1279, 711, bars_top_bottom},
        {640, 400, 1920, 1080, fullscreen_aspect_kept, 96, 0, 1823, 1079, bars_left_right},
        {640, 400, 1280, 800, fullscreen_aspect_kept, 0, 0, 1279, 799, bars_none},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.ww) + "x" +
                     std::to_string(c.wh) + " mode " + std::to_string(c.mode));
        presentation_layout l = layout_frame(c.fw, c.fh, c.ww, c.wh, c.mode, 0);
        EXPECT_EQ(l.target_x1, c.x1);
        EXPECT_EQ(l.target_y1, c.y1);
        EXPECT_EQ(l.target_x2, c.x2);
        EXPECT_EQ(l.target_y2, c.y2);
        EXPECT_EQ(l.bar_mode, c.bars);
        // The scales follow from the inclusive target corners, hence the + 1. For 96 to 1823 that
        // is 1728 / 640 = 2.7.
        EXPECT_FLOAT_EQ(l.frame_scale_x, float(c.x2 - c.x1 + 1) / float(c.fw));
        EXPECT_FLOAT_EQ(l.frame_scale_y, float(c.y2 - c.y1 + 1) / float(c.fh));
    }
    EXPECT_EQ(layout_frame(640, 200, 1920, 1080, fullscreen_stretched, 1).smooth_scaling, 1);
}

TEST(display_layout, the_frame_and_its_bars_cover_the_window_without_gaps_or_overlap) {
    struct window_case {
        int32_t fw, fh, ww, wh;
    };
    // Some of these sizes do not come out whole: 320 × 200 in 1366 × 768 scales by 3.84 to a width
    // of 1228.8. Rounding the frame and the bars separately could then leave a line uncovered or
    // covered twice.
    for (window_case c : {window_case{640, 200, 1920, 1080}, window_case{640, 200, 1280, 1024},
                          window_case{640, 400, 1920, 1080}, window_case{320, 200, 1366, 768},
                          window_case{640, 350, 1024, 768}, window_case{1280, 200, 1000, 1000}}) {
        SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.ww) + "x" +
                     std::to_string(c.wh));
        presentation_layout l = layout_frame(c.fw, c.fh, c.ww, c.wh, fullscreen_aspect_kept, 0);
        ASSERT_NE(l.bar_mode, bars_none);
        frame_mapping m = mapping_of(l);
        // Sends the whole frame through the same mapping that a part of it would use. It must land
        // exactly on the layout's target, or partial drawing would not line up with full drawing.
        window_rect frame = map_frame_rect(m, 0, 0, c.fw - 1, c.fh - 1);
        EXPECT_EQ(frame.left, l.target_x1);
        EXPECT_EQ(frame.top, l.target_y1);
        EXPECT_EQ(frame.right, l.target_x2);
        EXPECT_EQ(frame.bottom, l.target_y2);
        // The first margin is the one above or left of the frame, the second the one below or
        // right of it. Each must end or begin exactly one pixel from the frame's edge.
        bar_rects bars = bars_of(l, c.ww, c.wh);
        const window_rect& before = bars.margin[0];
        const window_rect& after = bars.margin[1];
        if (l.bar_mode == bars_top_bottom) {
            EXPECT_EQ(before.top, 0);
            EXPECT_EQ(before.bottom, frame.top - 1);
            EXPECT_EQ(after.top, frame.bottom + 1);
            EXPECT_EQ(after.bottom, c.wh - 1);
            EXPECT_EQ(before.left, 0);
            EXPECT_EQ(before.right, c.ww - 1);
        } else {
            EXPECT_EQ(before.left, 0);
            EXPECT_EQ(before.right, frame.left - 1);
            EXPECT_EQ(after.left, frame.right + 1);
            EXPECT_EQ(after.right, c.ww - 1);
            EXPECT_EQ(before.top, 0);
            EXPECT_EQ(before.bottom, c.wh - 1);
        }
        // The mapped frame itself stays inside its target: the bars never have to cover it.
        EXPECT_LE(frame.right, l.target_x2);
        EXPECT_LE(frame.bottom, l.target_y2);
    }
}

TEST(display_layout, a_frame_rectangle_maps_to_window_pixels_by_the_scales) {
    frame_mapping m;
    m.target_x1 = 10;
    m.target_y1 = 20;
    m.scale_x = 2.0f;
    m.scale_y = 1.5f;
    // Both corners are inclusive, so the far one maps to the end of its pixel: right is 10 + (5 +
    // 1) * 2 - 1 = 21 and bottom 20 + (7 + 1) * 1.5 - 1 = 31. Without the + 1 the last column and
    // row would be cut short.
    window_rect r = map_frame_rect(m, 3, 4, 5, 7);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.right, 21);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.bottom, 31);
    // Corners given in the opposite order still span the same width. Only the width is checked
    // here, not where the mirrored rectangle lies.
    window_rect mirrored = map_frame_rect(m, 5, 7, 3, 4);
    EXPECT_EQ(mirrored.right - mirrored.left, r.right - r.left);
}

// Each frame is filled with its own number, so the presenter can tell from the pixels alone
// whether a slot was written while it was held. Neither thread takes a lock here; the slot states
// are the whole agreement between them.
TEST(display_handoff,
     a_producer_and_a_presenter_on_two_threads_never_share_a_slot_and_frames_only_get_newer) {
    frame_slots_reset();
    std::atomic<bool> done{false};
    std::atomic<int64_t> made{0};
    std::atomic<int64_t> shown{0};
    std::thread producer([&] {
        std::mt19937 random(99);
        // Runs until the presenter has taken enough frames (or a generous time is up).
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (shown.load() < 5000 && std::chrono::steady_clock::now() < until) {
            int slot = take_slot_for_filling();
            ASSERT_NE(slot, no_slot);
            ASSERT_EQ(frame_slots[slot].state.load(), slot_filling);
            // One slot in four is given back unpublished, as production does when the screen did
            // not change. The presenter must never see such a slot.
            if (random() % 4 == 0) {
                release_filled_slot(slot);
                continue;
            }
            ASSERT_TRUE(size_slot_buffer(slot, 16, 8));
            // The number is cut to 32 bits to fit a pixel, and the presenter cuts it the same way
            // before comparing.
            uint32_t stamp = uint32_t(frame_slots[slot].frame_number.load());
            uint32_t* pixels = frame_slots[slot].frame_pixels.load();
            for (int i = 0; i < 16 * 8; ++i)
                pixels[i] = stamp;
            // From here the slot belongs to whoever takes it, so all pixels must be written before
            // this call and none after it.
            publish_filled_slot(slot);
            ++made;
        }
        done = true;
    });
    uint64_t last_shown = 0;
    // A fault is noted and ends the loop instead of leaving the test at once, because the producer
    // thread still has to be joined. The producer then stops at its time limit, as no more frames
    // are taken.
    std::string fault;
    while (!done.load() && fault.empty()) {
        taken_frame taken = take_newest_frame();
        if (taken.slot == no_slot) continue;
        const frame_slot& slot = frame_slots[taken.slot];
        uint64_t number = slot.frame_number.load();
        // Only a changed frame must carry a higher number. The same slot handed out again keeps
        // its number, but its pixels are checked all the same.
        if (taken.changed) {
            if (number <= last_shown) fault = "an older frame was shown after a newer one";
            last_shown = number;
            ++shown;
        }
        // The shown frame stays whole while the presenter holds it.
        const uint32_t* pixels = slot.frame_pixels.load();
        // The second pass reads the same pixels again, which widens the span of time in which a
        // stray write by the producer would be noticed.
        for (int pass = 0; pass < 2 && fault.empty(); ++pass)
            for (int i = 0; i < 16 * 8; ++i)
                if (pixels[i] != uint32_t(number)) {
                    fault = "frame " + std::to_string(number) + " was written while shown";
                    break;
                }
        if (count_in_state(slot_shown) != 1) fault = "more than one slot shown";
    }
    producer.join();
    EXPECT_EQ(fault, "");
    EXPECT_GE(shown.load(), 5000);
    // Frames can be published and then dropped for a newer one, so more may be made than shown,
    // never fewer. The comparison waits for the join, since the producer counts a frame only after
    // publishing it.
    EXPECT_GE(made.load(), shown.load());
    frame_slots_reset();
}

TEST_F(display, an_image_created_for_later_keeps_a_copy_of_its_pixels_until_freed_and_is_then_gone) {
    uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
    // Creation is put off until first use, so the test needs no OpenGL context. The second flag
    // asks for a copy of the pixels, which matters because they are needed only later, when the
    // caller's buffer may have changed.
    int32_t handle = create_hardware_image(3, 2, pixels, image_create_later | image_copy_pixels);
    ASSERT_GT(handle, 0);
    hardware_image* image = hardware_image_get(handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->texture, 0u) << "no texture before its first use";
    EXPECT_EQ(image->mag_filter_state, -1);
    EXPECT_EQ(image->min_filter_state, -1);
    EXPECT_EQ(image->wrap_state, -1);
    ASSERT_NE(image->pending_pixels, nullptr);
    pixels[4] = 99;
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(image->pending_pixels)[4], 5u)
        << "a copy, not the caller's buffer";

    free_hardware_img(handle);
    EXPECT_EQ(hardware_image_get(handle), nullptr);
    EXPECT_TRUE(alerts.empty());
    // A second free of the same handle must be reported with a message and change nothing, so the
    // handle can still be given out again below.
    free_hardware_img(handle);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "free_hardware_img: image does not exist");
    int32_t again = create_hardware_image(1, 1, pixels, image_create_later | image_copy_pixels);
    EXPECT_EQ(again, handle) << "freed handles are reused";
    free_hardware_img(again);
}

TEST(display_keys, keys_read_from_the_window_system_become_the_runtimes_key_codes) {
    using platform::key_kind;
    namespace kc = key_code;
    // Ordinary characters keep their own code, up to the upper half of the byte range such as
    // 0xE9. Character 127 is the exception: it becomes the same code as the delete key. No key at
    // all gives 0.
    const struct {
        key_kind kind;
        uint8_t character;
        int32_t code;
    } cases[] = {
        {key_kind::character, 'a', 'a'},
        {key_kind::character, 13, 13},
        {key_kind::character, 0xE9, 0xE9},
        {key_kind::character, 127, kc::del},
        {key_kind::f1, 0, kc::f1},
        {key_kind::f10, 0, kc::f10},
        {key_kind::f11, 0, kc::f11},
        {key_kind::f12, 0, kc::f12},
        {key_kind::home, 0, kc::home},
        {key_kind::up, 0, kc::up},
        {key_kind::page_up, 0, kc::page_up},
        {key_kind::left, 0, kc::left},
        {key_kind::centre, 0, 0x4C00},
        {key_kind::right, 0, kc::right},
        {key_kind::end, 0, kc::end},
        {key_kind::down, 0, kc::down},
        {key_kind::page_down, 0, kc::page_down},
        {key_kind::insert, 0, kc::insert},
        {key_kind::del, 0, kc::del},
        {key_kind::left_shift, 0, kc::left_shift},
        {key_kind::right_shift, 0, kc::right_shift},
        {key_kind::left_control, 0, kc::left_control},
        {key_kind::right_control, 0, kc::right_control},
        {key_kind::left_alt, 0, kc::left_alt},
        {key_kind::right_alt, 0, kc::right_alt},
        {key_kind::pause, 0, kc::pause},
        {key_kind::control_break, 0, kc::break_key},
        {key_kind::none, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(watched_key_code({true, c.kind, c.character}), c.code) << int(c.kind);
}

// Each step: the frame size, then the window size a reshape reports (or none), and whether the window
// asks for the frame size at the redraw that follows.
struct follow_step {
    int32_t frame_width, frame_height;
    int32_t window_width, window_height;
    bool asks;
};

void run_follow(const char* story, const std::vector<follow_step>& steps) {
    // One state is carried through all steps of a story, because the answer depends on which sizes
    // were asked about before. A fresh one per story keeps the stories apart.
    window_follow follow;
    for (size_t i = 0; i < steps.size(); ++i) {
        const follow_step& s = steps[i];
        // Reported before the question in every step, also when the size is the same as before. A
        // repeated size must not count as a new one, or a manager that refuses would be asked
        // without end.
        follow_reshaped(follow, s.window_width, s.window_height);
        EXPECT_EQ(follow_should_ask(follow, s.frame_width, s.frame_height, s.window_width, s.window_height),
                  s.asks)
            << story << ", step " << i;
    }
}

TEST(display_window_follow, a_window_at_another_size_asks_once_per_size_it_is_found_at) {
    // Step 1 asks at 900 × 700. In step 2 the window has the frame's size, which forgets that
    // request, so the same 900 × 700 is asked about again in step 3.
    run_follow("a hand resize on a bare server snaps back, and again the next time",
               {{640, 200, 640, 200, false},
                {640, 200, 900, 700, true},
                {640, 200, 640, 200, false},
                {640, 200, 900, 700, true},
                {640, 200, 640, 200, false}});
    run_follow("a manager that keeps its size is asked once, however many redraws and refusals follow",
               {{640, 200, 1280, 1005, true},
                {640, 200, 1280, 1005, false},
                {640, 200, 1280, 1005, false},
                {640, 200, 1280, 1005, false}});
    // The window stays at 1280 × 1005 throughout. The third step asks again only because the frame
    // went from 400 to 200 lines, so the memory covers the frame size as well as the window size.
    run_follow("a new frame size is asked for once, also while the manager still holds its size",
               {{640, 400, 1280, 1005, true},
                {640, 400, 1280, 1005, false},
                {640, 200, 1280, 1005, true},
                {640, 200, 1280, 1005, false}});
    run_follow("released by the manager, the window comes back and is asked about afresh next time",
               {{640, 200, 1280, 1005, true},
                {640, 200, 640, 200, false},
                {640, 200, 1280, 1005, true},
                {640, 200, 1280, 1005, false}});
    // Only the last size is remembered: 700 × 300 replaces 3 × 5, which then counts as new when it
    // returns.
    run_follow("a resize storm asks for each new size, even one seen two sizes ago",
               {{640, 200, 3, 5, true},
                {640, 200, 700, 300, true},
                {640, 200, 3, 5, true},
                {640, 200, 640, 200, false}});
}

bool same_rect(const platform::screen_rect& a, const platform::screen_rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string rect_text(const platform::screen_rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

// Fills the list in the order given, and the order matters: between equally near monitors the
// first one wins. An empty list gives a count of 0, the case of no known monitor.
platform::monitor_list monitors_of(std::initializer_list<platform::screen_rect> rects) {
    platform::monitor_list list;
    for (const platform::screen_rect& r : rects)
        list.rects[list.count++] = r;
    return list;
}

TEST(display_full_screen_placement, full_screen_goes_to_the_monitor_holding_the_centre_of_the_window) {
    // Two monitors side by side, sharing the edge at x = 1280. The pair below is stacked instead,
    // with the shared edge at y = 0 and negative coordinates on both, so signs are tested too.
    const platform::screen_rect left{0, 0, 1280, 1024}, right{1280, 0, 1280, 1024};
    const platform::screen_rect top{0, -768, 1024, 768}, bottom{-200, 0, 1920, 1080};
    struct placement_case {
        const char* story;
        platform::monitor_list monitors;
        platform::screen_rect client;
        platform::screen_rect want;
    };
    // A monitor owns its left and top edge but not its right and bottom one. A 640-wide window at
    // 960 has its centre at 1280 and goes right; at 639 wide the centre is 1279.5 and it goes
    // left. Where several monitors hold the centre the smaller wins, and where none does, the
    // nearest.
    const placement_case cases[] = {
        {"the window where a bare server puts it, at (-1, -1)",
         monitors_of({left, right}),
         {-1, -1, 640, 200},
         left},
        {"the window moved onto the second monitor",
         monitors_of({left, right}),
         {1380, 100, 640, 200},
         right},
        {"the window across the edge, most of it on the first monitor",
         monitors_of({left, right}),
         {900, 100, 640, 200},
         left},
        {"the window across the edge, most of it on the second monitor",
         monitors_of({left, right}),
         {1000, 100, 640, 200},
         right},
        {"the centre on the shared edge belongs to the monitor right of it",
         monitors_of({left, right}),
         {960, 0, 640, 200},
         right},
        {"half a pixel left of the shared edge is still the first monitor",
         monitors_of({left, right}),
         {960, 0, 639, 200},
         left},
        {"the centre on the edge between a monitor above and one below",
         monitors_of({top, bottom}),
         {0, -100, 640, 200},
         bottom},
        {"a monitor at negative coordinates", monitors_of({top, bottom}), {100, -600, 640, 200}, top},
        {"a window left of every monitor goes to the nearest",
         monitors_of({left, right}),
         {-3000, 400, 640, 200},
         left},
        {"a window right of every monitor goes to the nearest",
         monitors_of({left, right}),
         {4000, -500, 640, 200},
         right},
        {"a centre in the gap between two monitors goes to the nearer",
         monitors_of({{0, 0, 800, 600}, {1000, 0, 800, 600}}),
         {650, 100, 600, 200},
         {1000, 0, 800, 600}},
        {"equally near monitors: the first",
         monitors_of({{0, 0, 800, 600}, {1000, 0, 800, 600}}),
         {500, 100, 800, 200},
         {0, 0, 800, 600}},
        {"a monitor laid over the whole screen's: the smaller one that holds the centre",
         monitors_of({{0, 0, 2560, 1024}, {1280, 0, 1280, 1024}}),
         {1380, 100, 640, 200},
         {1280, 0, 1280, 1024}},
        {"the whole screen's monitor where no smaller one holds the centre",
         monitors_of({{0, 0, 2560, 1024}, {1280, 0, 1280, 1024}}),
         {100, 100, 640, 200},
         {0, 0, 2560, 1024}},
        {"a mirror of two sizes: the smaller, wherever it is listed",
         monitors_of({{0, 0, 1920, 1080}, {0, 0, 1280, 1024}}),
         {100, 100, 640, 200},
         {0, 0, 1280, 1024}},
        {"one monitor, the whole screen",
         monitors_of({{0, 0, 1280, 1024}}),
         {5000, 5000, 640, 200},
         {0, 0, 1280, 1024}},
        {"no monitor known: the window stays as it is",
         monitors_of({}),
         {10, 20, 640, 200},
         {10, 20, 640, 200}},
    };
    for (const placement_case& c : cases) {
        const platform::screen_rect got = monitor_holding_centre(c.monitors, c.client);
        EXPECT_TRUE(same_rect(got, c.want))
            << c.story << ": " << rect_text(got) << ", want " << rect_text(c.want);
    }
}

TEST(display_full_screen_placement, the_window_comes_back_at_its_corner_at_the_frames_size) {
    struct return_case {
        const char* story;
        platform::screen_rect before;
        int32_t frame_width, frame_height;
        platform::screen_rect want;
    };
    // The corner comes from the place before full screen, the size from the current frame. A
    // window that was 640 × 200 at (300, 40) returns as 640 × 400 at the same corner if the frame
    // has grown. Negative corners are kept, not pulled onto the screen.
    const return_case cases[] = {
        {"the bare server's own place", {-1, -1, 640, 200}, 640, 200, {-1, -1, 640, 200}},
        {"a place on the second monitor", {1380, 100, 640, 200}, 640, 200, {1380, 100, 640, 200}},
        {"the screen changed size meanwhile: the corner stays",
         {300, 40, 640, 200},
         640,
         400,
         {300, 40, 640, 400}},
        {"a place left of and above the screen", {-500, -50, 640, 200}, 640, 200, {-500, -50, 640, 200}},
    };
    for (const return_case& c : cases) {
        const platform::screen_rect got = place_to_return_to(c.before, c.frame_width, c.frame_height);
        EXPECT_TRUE(same_rect(got, c.want)) << c.story << ": " << rect_text(got);
    }
}

TEST(display_full_screen_placement, a_framed_window_is_moved_by_its_frames_corner_so_its_client_area_lands) {
    // A bare window is moved by its own corner; one inside a manager's frame by the frame's corner, which
    // lies up and left of the client area by the frame's border and title bar.
    const platform::screen_rect monitor{1280, 0, 1280, 1024};
    EXPECT_TRUE(same_rect(request_for_client_area(monitor, 0, 0), monitor));
    // The border and title bar are subtracted from the position only: 1280 - 1 = 1279 and 0 - 20 =
    // -20. The size stays that of the client area.
    EXPECT_TRUE(same_rect(request_for_client_area(monitor, 1, 20), {1279, -20, 1280, 1024}));
    EXPECT_TRUE(same_rect(request_for_client_area({-1, -1, 640, 200}, 4, 22), {-5, -23, 640, 200}));
}

} // namespace

TEST(display_window_ready, the_stall_watch_counts_only_the_time_the_window_thread_used_no_processor_time) {
    struct reading {
        double now_ms;
        double used_ms;
    };
    struct stall_case {
        const char* story;
        std::vector<reading> readings;
        double still_ms; // after the last reading
    };
    // Each reading is the time and the processor time used so far, with -1 for a clock that could
    // not be read. In the last case 2000 ms pass between two readings, too long to vouch for, so
    // counting restarts at 2600 and ends at 3000 - 2600 = 400.
    const stall_case cases[] = {
        {"blocked from the first reading", {{0, 50}, {600, 50}, {1200, 50}}, 1200},
        {"a trace under a millisecond is no work", {{0, 50}, {600, 50.4}, {1200, 50.9}}, 1200},
        {"a millisecond is work, and the count starts again there", {{0, 50}, {600, 51}, {1200, 51}}, 600},
        {"a slow thread works in every stretch", {{0, 0}, {600, 2}, {1200, 4}}, 0},
        {"working, then blocked", {{0, 0}, {500, 300}, {1000, 300}, {1500, 300}}, 1000},
        {"an unreadable clock shows no work", {{0, -1}, {600, -1}, {1200, -1}}, 1200},
        {"readable, then unreadable: no work since", {{0, 10}, {600, -1}, {1200, -1}}, 1200},
        {"a reading long after the one before starts afresh",
         {{0, 50}, {600, 50}, {2600, 50}, {3000, 50}},
         400},
    };
    for (const stall_case& c : cases) {
        // The watch remembers earlier readings, so each case needs its own, fed in order of time.
        // Only the answer to the last reading is compared.
        window_stall_watch watch;
        double still = -1;
        for (const reading& r : c.readings)
            still = watch.still_for(r.now_ms, r.used_ms);
        EXPECT_EQ(still, c.still_ms) << c.story;
    }
}

namespace {

// Stands in for the window thread once it has entered its event loop: it works (uses processor time
// without pause) or waits blocked, as a window thread stuck in its driver does, until it is released.
class loop_stand_in {
  public:
    // Returns only once the thread has marked its loop as entered, so a test never starts its wait
    // too early. For that the mark must be negative beforehand, which the destructor restores for
    // the next one.
    explicit loop_stand_in(bool working)
        : thread_([this, working] {
              note_event_loop_entered();
              if (working) {
                  // Spins on purpose: the wait under test judges the thread by its processor time,
                  // and a sleep here would look like a blocked window.
                  while (release_.load() == 0) {
                  }
              } else {
                  platform::wait_while_flag_is(release_, 0);
              }
          }) {
        while (event_loop_entered_at.load() < 0.0)
            std::this_thread::yield();
    }
    ~loop_stand_in() {
        // The mark goes back to "not entered" for the next test. The flag is then set before the
        // wake-up, since a waiter woken first could find it still 0 and sleep on, and the join
        // would never end.
        event_loop_entered_at.store(-1.0);
        release_.store(1);
        platform::wake_flag_waiters(release_);
        thread_.join();
    }

  private:
    // Must be declared before the thread. Members are set up in this order, and the thread starts
    // reading the flag as soon as it is constructed.
    std::atomic<uint8_t> release_{0};
    std::thread thread_;
};

double ms_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// Raises a flag after a while, from another thread.
class raise_later {
  public:
    // Only stores the flag and wakes nobody, so the wait under test has to notice the change by
    // itself. The flag is held by reference and must outlive this object.
    raise_later(std::atomic<int32_t>& flag, int after_ms)
        : thread_([&flag, after_ms] {
              std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
              flag.store(1);
          }) {}
    // Joining means that leaving the scope waits until the flag has been raised. It can't be set
    // later, in the middle of another test.
    ~raise_later() { thread_.join(); }

  private:
    std::thread thread_;
};

} // namespace

TEST_F(display, the_wait_for_the_window_ends_when_its_first_frame_is_shown_or_an_event_comes) {
    first_frame_shown.store(0);
    event_pending.store(0);
    {
        const loop_stand_in window(false);
        const raise_later presenter(first_frame_shown, 20);
        EXPECT_EQ(wait_for_window_ready(60000), window_wait::shown);
    }
    EXPECT_EQ(wait_for_window_ready(0), window_wait::shown); // once shown, it stays shown

    // A close or any other event ends the wait at once: the program must reach its next statement end.
    first_frame_shown.store(0);
    {
        const loop_stand_in window(false);
        const raise_later closer(event_pending, 20);
        const auto waited_from = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_for_window_ready(60000), window_wait::interrupted);
        // Half the limit leaves ample room for a slow machine and still proves that the event, not
        // the limit, ended the wait.
        EXPECT_LT(ms_since(waited_from), 30000.0);
        // An event already raised wins over a limit already passed: a close is never taken for a
        // stuck window.
        EXPECT_EQ(wait_for_window_ready(0), window_wait::interrupted);
    }
    event_pending.store(0);
}

TEST_F(display, a_window_thread_blocked_in_its_event_loop_ends_the_wait_once_it_stood_still_for_the_limit) {
    first_frame_shown.store(0);
    event_pending.store(0);
    const loop_stand_in window(false);
    const auto started = std::chrono::steady_clock::now();
    // No frame and no event will come, so standing still is the only thing that can end this wait.
    // It may not end before the full 200 ms have passed.
    EXPECT_EQ(wait_for_window_ready(200), window_wait::timed_out);
    EXPECT_GE(ms_since(started), 200.0);
}

TEST_F(display, a_window_thread_that_works_or_has_not_reached_its_event_loop_is_waited_for_past_the_limit) {
    // Working: a slow start (an instrumenting tool, a software renderer) is waited for, however long.
    // Before the loop: the set-up, a box waiting for its answer among it, does not count.
    struct case_of_wait {
        const char* story;
        std::optional<bool> working; // none: the loop not entered
    };
    const case_of_wait cases[] = {{"working in its loop", true}, {"not in its loop yet", std::nullopt}};
    for (const case_of_wait& c : cases) {
        first_frame_shown.store(0);
        event_pending.store(0);
        // Declared before the presenter so that it is destroyed after it. It is built in place by
        // emplace(), because an object holding an atomic and its own running thread can't be
        // moved.
        std::optional<loop_stand_in> window;
        if (c.working) window.emplace(*c.working);
        // The limit leaves a working thread room to be kept off the processor for a while on a crowded
        // machine; the frame comes at three times the limit.
        const raise_later presenter(first_frame_shown, 1500);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_for_window_ready(500), window_wait::shown) << c.story;
        // The bound lies a little under 1500 ms because the presenter starts its sleep before the
        // clock is read here.
        EXPECT_GE(ms_since(started), 1400.0) << c.story;
    }
}

TEST_F(display, a_window_that_shows_no_frame_and_stands_still_ends_the_program_with_one_line_and_code_one) {
    first_frame_shown.store(0);
    event_pending.store(0);
    // This style runs the test program anew for the child process instead of only forking, which
    // matters with threads about: a fork copies just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const loop_stand_in window(false);
            wait_for_window_ready_or_end(20);
        },
        ::testing::ExitedWithCode(1),
        "^zantrel: the window shows no picture and its OpenGL drawing has stood still for 0 s; it does not "
        "finish\n$");
    // The same blocked window again, now in the parent process and with an event pending. The call
    // must return; if it ended the program, the whole test run would stop here.
    const loop_stand_in window(false);
    event_pending.store(1);
    wait_for_window_ready_or_end(20); // an event first: the program goes on to meet it
    event_pending.store(0);
}
