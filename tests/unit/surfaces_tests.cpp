// Tests of the screen surfaces: registry and selections, screen modes and pages, fonts and palettes,
// clearing, handle lists, and the pause handshake with a stand-in for frame production.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/flags.h"
#include "core/low_memory.h"
#include "platform/message_box.h"
#include "platform/sleep.h"
#include "surfaces/clear_screen.h"
#include "surfaces/fonts.h"
#include "surfaces/handle_list.h"
#include "surfaces/palettes.h"
#include "surfaces/screen_mode.h"
#include "surfaces/surface.h"

namespace zantrel {
namespace {

// The surface side of start-up, in start-up's order, on fresh flags.
void start_up() {
    // The order matters: surface_registry_init clears the surface records, so default_screen_init,
    // which puts the text pages into them, has to run last. production_pause is set to off here as
    // well, because a mode change must not begin with a request or grant left by an earlier test.
    flags_reset();
    production_pause = production_pause_state::off;
    font_metrics_init();
    surface_registry_init();
    palettes_init();
    fonts_init();
    default_screen_init();
}

// Reads the pending error without consuming it, so a test may check it several times. A test that
// provokes an error and later expects 0 has to call clear_error in between.
uint32_t error() {
    return pending_error.load();
}
void clear_error() {
    pending_error = 0;
    event_pending = 0;
}

// Looks the surface up through the page table at the time of the call. The reference is good only
// until a mode change or a growth of the record array; after either, call page0 again instead of
// keeping the old reference.
surface& page0() {
    return *surface_at(registry.page_table[0]);
}
uint8_t* bytes(surface& s) {
    return static_cast<uint8_t*>(s.pixels);
}
// View of a text surface as 16-bit cells: the character is in the low byte and the attribute in
// the high byte. A blank cell 0x0720 is a space (0x20) in attribute 0x07, stored in memory as 0x20
// followed by 0x07.
uint16_t* cells(surface& s) {
    return static_cast<uint16_t*>(s.pixels);
}

// The last argument is a bit set telling which arguments count: 1 for the mode, 4 for the active
// page (third argument), 8 for the visual page (fourth). So 1 here means a mode and no pages,
// while other tests pass 5, 9, 12 or 13 for combinations.
void mode(int32_t m) {
    set_screen_mode(m, 0, 0, 0, 0, 1);
}

// Captures the boxes in the child of a death test: caption and text go to stderr for the matcher.
void report_boxes_on_stderr() {
    // The backend prints "[caption] text", the form the death test patterns below are written for,
    // and answers ok at once so that the child does not wait for a person.
    platform::set_message_box_backend([](const std::string& text, const std::string& caption, uint32_t) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return platform::answer_ok;
    });
}

// Packs a glyph stored as one byte per pixel, eight to a row, into one number per row. The
// leftmost pixel becomes bit 0x80, so a row with ink in columns 1 and 2 gives 0x40 | 0x20 = 0x60.
// The result can then be compared with character ROM bytes.
std::vector<int> rows_of(const uint8_t* glyph, int rows) {
    std::vector<int> out;
    for (int r = 0; r < rows; ++r) {
        int mask = 0;
        for (int c = 0; c < 8; ++c)
            if (glyph[r * 8 + c]) mask |= 0x80 >> c;
        out.push_back(mask);
    }
    return out;
}

// ---- registry ----

TEST(surfaces, first_surface_is_index_two_and_indices_zero_and_one_are_never_handed_out) {
    // An image handle is the negated index, and both low values have other meanings: 0 in the page
    // table stands for no page, and -1 is what image_new returns when it fails. Handing out index
    // 0 or 1 would make a real surface look like one of these.
    start_up();
    EXPECT_EQ(registry.page_table[0], 2);
    EXPECT_EQ(surface_at(0)->in_use, 0);
    EXPECT_EQ(surface_at(1)->in_use, 0);
    std::set<int32_t> seen;
    for (int i = 0; i < 20; ++i)
        seen.insert(-image_new(4, 4, 13, 1));
    EXPECT_EQ(seen.count(0), 0u);
    EXPECT_EQ(seen.count(1), 0u);
    // free_top is the position of the top entry, so -1 is an empty stack: nothing has been freed
    // yet and the new images all took fresh slots.
    EXPECT_EQ(registry.free_top, -1);
}

TEST(surfaces, freeing_an_image_and_creating_another_reuses_its_index) {
    start_up();
    int32_t a = image_new(10, 10, 13, 1);
    int32_t b = image_new(10, 10, 13, 1);
    // The freed index goes on the free stack and the next image takes it, although that image has
    // another size and depth. Below, b is freed before a, so a lies on top and comes back first.
    image_free(a, 1);
    EXPECT_EQ(surface_at(-a)->in_use, 0);
    EXPECT_EQ(image_new(20, 5, 32, 1), a);
    image_free(b, 1);
    image_free(a, 1);
    EXPECT_EQ(image_new(1, 1, 256, 1), a); // last freed first
    EXPECT_EQ(error(), 0u);
}

TEST(surfaces, bad_image_requests_raise_the_documented_errors) {
    // One request that must be refused. The call is stored as a function because it has to run
    // after start_up, and some cases check the return value inside it as well.
    struct bad_case {
        const char* what;
        std::function<void()> call;
        uint32_t error;
    };
    // Error 5 answers an argument outside its range or kind, 258 a handle or font number that
    // names nothing. Handle -1 gives 258 because index 1 is never in use. In "free a screen page"
    // the second argument 0 says that no handle was passed, so the call applies to the
    // destination, which is page 0 after start-up.
    const bad_case cases[] = {
        {"width 0", [] { EXPECT_EQ(image_new(0, 5, 13, 1), 0); }, 5},
        {"negative height", [] { EXPECT_EQ(image_new(5, -1, 13, 1), 0); }, 5},
        {"mode 4", [] { EXPECT_EQ(image_new(5, 5, 4, 1), 0); }, 5},
        {"free non-negative handle", [] { image_free(3, 1); }, 5},
        {"free handle -1", [] { image_free(-1, 1); }, 258},
        {"free unknown handle", [] { image_free(-4000, 1); }, 258},
        {"free a screen page", [] { image_free(0, 0); }, 5},
        {"select unknown image", [] { select_destination(-77); }, 258},
        {"palette entry 256", [] { palette_entry_set(256, 1, 0, 0); }, 5},
        {"palette entry -1", [] { palette_entry_set(-1, 1, 0, 0); }, 5},
        {"palette of a 32-bit image", [] { palette_entry_set(0, 1, image_new(2, 2, 32, 1), 1); }, 5},
        {"font width of font 10", [] { EXPECT_EQ(font_width(10, 1), 0); }, 258},
        {"font height of font 9", [] { EXPECT_EQ(font_height(9, 1), 0); }, 258},
    };
    // Each case gets a fresh start, so the error it finds can only be its own.
    for (const auto& c : cases) {
        start_up();
        c.call();
        EXPECT_EQ(error(), c.error) << c.what;
    }
}

TEST(surfaces, image_creation_fails_cleanly_when_the_size_does_not_fit_the_record) {
    start_up();
    // With an empty free stack the next surface would take the slot at the high-water mark.
    // Checking that slot afterwards shows that the failed creation did not leave a half-made
    // record behind. The failure is told by the handle -1 alone, with no error raised, unlike a
    // width of 0, which returns 0 and raises error 5.
    int32_t high = registry.slot_high_water;
    EXPECT_EQ(image_new(70000, 2, 13, 1), -1);
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(surface_at(high)->in_use, 0);
}

TEST(surfaces, a_text_image_larger_than_its_cursor_can_count_is_refused) {
    // The limit holds for each direction on its own: 32766 columns or rows are accepted and 32767
    // are not. That is one below the largest signed 16-bit value, the type text_top and
    // text_bottom are set with.
    struct size_case {
        int32_t width, height;
        bool made;
    };
    const size_case cases[] = {{32766, 2, true},  {2, 32766, true},  {32767, 2, false},
                               {2, 32767, false}, {40000, 1, false}, {65535, 65535, false}};
    for (const auto& c : cases) {
        start_up();
        // Noted before the call, because a refusal must leave this slot unused.
        const int32_t high = registry.slot_high_water;
        const int32_t handle = image_new(c.width, c.height, 0, 1);
        EXPECT_EQ(error(), 0u) << c.width << " x " << c.height;
        if (c.made) {
            EXPECT_LT(handle, -1) << c.width << " x " << c.height;
            EXPECT_EQ(surface_at(-handle)->text_bottom, c.height - 1);
            image_free(handle, 1);
        } else {
            EXPECT_EQ(handle, -1) << c.width << " x " << c.height;
            EXPECT_EQ(surface_at(high)->in_use, 0);
        }
    }
}

TEST(surfaces, an_image_without_a_mode_inherits_from_the_destination) {
    start_up();
    mode(13);
    // The destination is given values that differ from the defaults of mode 13, so a new image
    // that was merely initialised for mode 13 would not pass.
    surface& d = *registry.destination;
    d.palette[5] = 0xFF123456;
    d.fg_colour = 9;
    d.bg_colour = 4;
    d.key_colour = 7;
    d.glyph_mode = 1;
    // The final 0 says that no mode was passed, so the mode argument 0 is ignored and the
    // destination's mode 13 is taken. With a final 1 the same call would make a text image.
    int32_t h = image_new(64, 32, 0, 0);
    surface& s = *surface_at(-h);
    EXPECT_EQ(s.mode_number, 13);
    EXPECT_EQ(s.palette[5], 0xFF123456u);
    EXPECT_NE(s.palette, d.palette); // copied, not shared
    EXPECT_EQ(s.fg_colour, 9u);
    EXPECT_EQ(s.bg_colour, 4u);
    EXPECT_EQ(s.key_colour, 7u);
    EXPECT_EQ(s.glyph_mode, 1);
    EXPECT_EQ(s.font, 8);
    EXPECT_EQ(s.text_bottom, 3); // 32 / 8 - 1
}

TEST(surfaces, freeing_the_selected_image_moves_the_selections_to_the_display) {
    start_up();
    mode(12);
    int32_t h = image_new(8, 8, 12, 1);
    // Both selections point at the image before it is freed. Both have to move to the display; one
    // left behind would refer to a record that is no longer in use and may be given to another
    // image.
    select_destination(h);
    select_source(h);
    EXPECT_EQ(destination_handle(), h);
    image_free(0, 0); // the destination
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(destination_handle(), display_handle());
    EXPECT_EQ(source_handle(), display_handle());
}

TEST(surfaces, a_page_selected_as_destination_reads_back_as_its_negated_index) {
    start_up();
    mode(7);
    // Mode 7 starts with page 0 alone, so selecting page 1 also creates it. What reads back is the
    // negated surface index, not the page number that was passed.
    select_destination(1);
    EXPECT_EQ(destination_handle(), -registry.page_table[1]);
    // Without this check the line above would also hold for a page that was never created, since
    // its table entry and the handle could both be 0.
    EXPECT_NE(registry.page_table[1], 0);
    select_source(0);
    EXPECT_EQ(source_handle(), -registry.page_table[0]);
}

TEST(surfaces, record_array_growth_keeps_selections_on_their_surfaces) {
    start_up();
    mode(2);
    // The index is kept rather than a pointer, because growth may move the records. Afterwards
    // destination and display must point at whatever address this index has in the grown array.
    int32_t shown = registry.display_index.load();
    std::vector<int32_t> handles;
    // More images than one block holds, so the array has to grow while the screen is selected; the
    // capacity check below expects exactly two blocks.
    for (int i = 0; i < registry_block + 10; ++i)
        handles.push_back(image_new(1, 1, 13, 1));
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(registry.capacity, 2 * registry_block);
    EXPECT_EQ(registry.destination, surface_at(shown));
    EXPECT_EQ(registry.display.load(), surface_at(shown));
    EXPECT_EQ(registry.destination->width, 640);
    for (int32_t h : handles)
        image_free(h, 1);
    EXPECT_EQ(error(), 0u);
}

TEST(surfaces, registry_init_leaves_every_record_zero_whatever_ran_before) {
    // It clears only the records below the high-water mark, so every record above must never have been
    // written: images made, freed, selected and given palettes in any order, the array grown or not.
    std::mt19937 random(20);
    // Rounds 3, 7 and 11 create more than registry_block images and so force growth; the others
    // create 0 to 59. The fixed seed makes a failing round repeatable.
    for (int round = 0; round < 12; ++round) {
        start_up();
        mode(round % 2 ? 13 : 2);
        std::vector<int32_t> live;
        const int creations = round % 4 == 3 ? registry_block + 20 : int(random() % 60);
        for (int i = 0; i < creations; ++i) {
            const int32_t modes[] = {1, 2, 13, 32};
            const int32_t handle =
                image_new(1 + int32_t(random() % 9), 1 + int32_t(random() % 9), modes[random() % 4], 1);
            if (handle < -1) live.push_back(handle);
            if (!live.empty() && random() % 3 == 0) {
                const std::size_t pick = random() % live.size();
                switch (random() % 3) {
                case 0:
                    image_free(live[pick], 1);
                    live.erase(live.begin() + std::ptrdiff_t(pick));
                    break;
                case 1:
                    select_destination(live[pick]);
                    select_source(live[pick]);
                    break;
                default:
                    palette_entry_set(int32_t(random() % 256), uint32_t(random()), live[pick], 1);
                    clear_error(); // a 32-bit image has no palette
                }
            }
        }
        EXPECT_EQ(error(), 0u);
        surface_registry_init();
        // The scan covers the whole capacity byte by byte, not just the records below the
        // high-water mark, because a stray write above the mark is exactly what the clearing would
        // miss. first_dirty stays at size when all bytes are zero; otherwise dividing it by the
        // record size names the record.
        const auto* raw = reinterpret_cast<const unsigned char*>(registry.records);
        const std::size_t size = std::size_t(registry.capacity) * sizeof(surface);
        std::size_t first_dirty = size;
        for (std::size_t i = 0; i < size && first_dirty == size; ++i)
            if (raw[i] != 0) first_dirty = i;
        EXPECT_EQ(first_dirty, size) << "record " << first_dirty / sizeof(surface) << ", round " << round;
        // An emptied registry starts at 2 again, past the two reserved indices.
        EXPECT_EQ(registry.slot_high_water, 2);
    }
    // The registry was left without any screen, so a usable one is built before the next test.
    start_up();
}

// ---- screen modes ----

TEST(surfaces, start_up_builds_eight_text_pages_over_video_memory) {
    start_up();
    EXPECT_EQ(default_screen_flag.load(), 1);
    // A page needs 80 * 25 * 2 = 4000 bytes but the pages lie 4096 apart, so page 7 starts 28672
    // bytes into text memory.
    for (int k = 0; k < 8; ++k) {
        surface& s = *surface_at(registry.page_table[k]);
        EXPECT_EQ(s.width, 80);
        EXPECT_EQ(s.height, 25);
        EXPECT_EQ(s.font, 16);
        EXPECT_EQ(s.text_bottom, 24);
        EXPECT_TRUE(s.flags & is_page);
        EXPECT_EQ(s.pixels, low_memory + 0xB8000 + k * 4096);
    }
    // The first and the last byte of the 64 KB of text memory: the fill with blank cells reaches
    // past the eight pages, which take only 32768 bytes.
    EXPECT_EQ(low_memory[0xB8000], 0x20);
    EXPECT_EQ(low_memory[0xB8000 + 65535], 0x07);
    EXPECT_EQ(registry.display.load(), &page0());
    EXPECT_EQ(registry.destination, &page0());
    EXPECT_EQ(registry.source, &page0());
}

TEST(surfaces, mode_2_surface_has_the_documented_fields) {
    start_up();
    mode(2);
    surface& s = page0();
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(s.pixel_bytes, 1);
    EXPECT_EQ(s.pixel_bits, 1);
    EXPECT_EQ(s.colour_mask, 1u);
    EXPECT_EQ(s.mode_number, 2);
    EXPECT_EQ(s.palette[0], 0x00000000u);
    EXPECT_EQ(s.palette[1], 0x00FFFFFFu);
    EXPECT_EQ(s.palette[2], 0u);
    EXPECT_EQ(s.font, 8);
    EXPECT_EQ(s.text_top, 1);
    // 200 lines of 8-pixel glyphs make 25 rows, and the text window runs from row 1 to row 24,
    // leaving the bottom row outside.
    EXPECT_EQ(s.text_bottom, 24);
    EXPECT_EQ(s.fg_colour, 1u);
    EXPECT_EQ(s.bg_colour, 0u);
    EXPECT_EQ(s.last_colour, 1u);
    // The graphics position starts in the centre, at half the width and half the height.
    EXPECT_EQ(s.last_x, 320.0f);
    EXPECT_EQ(s.last_y, 100.0f);
    EXPECT_EQ(s.clip_left, 0);
    EXPECT_EQ(s.clip_top, 0);
    EXPECT_EQ(s.clip_right, 639);
    EXPECT_EQ(s.clip_bottom, 199);
    EXPECT_EQ(s.coord_mode, coordinate_mode::physical);
    EXPECT_EQ(s.scale_x, 1.0f);
    EXPECT_EQ(s.world_x2, 639.0f);
    EXPECT_EQ(s.world_y2, 199.0f);
    EXPECT_EQ(s.glyph_mode, 3);
    EXPECT_EQ(s.key_colour, 0xFFFFFFFFu);
    EXPECT_EQ(s.turtle_scale, 1.0);
    // The surface owns its pixels as well as its palette, since this mode does not lie over video
    // memory. Compare mode 13, which lacks owns_pixels, and later pages, which lack owns_palette.
    EXPECT_EQ(s.flags, owns_palette | is_page | owns_pixels);
    for (int i = 0; i < 640 * 200; ++i)
        ASSERT_EQ(bytes(s)[i], 0);
    EXPECT_EQ(registry.display.load(), &s);
    EXPECT_EQ(registry.destination, &s);
    EXPECT_EQ(registry.source, &s);
    EXPECT_EQ(registry.page_count, 1);
    EXPECT_EQ(default_screen_flag.load(), 0);
    // The eight text pages are gone: seven slots wait on the free stack, the eighth holds the new page.
    EXPECT_EQ(registry.free_top, 6);
}

TEST(surfaces, every_graphics_mode_gets_its_size_depth_font_and_palette) {
    // text_bottom follows from height and font: 350 / 14 = 25 rows gives 24, and 480 / 16 = 30
    // rows gives 29. One palette entry is sampled for each mode.
    struct mode_case {
        int32_t mode, width, height, bits, font, text_bottom;
        uint32_t fg, palette_entry, palette_value;
    };
    // The entries of mode 10 are small numbers rather than colours, so its entry 6 is plainly 6.
    // The two-colour modes 2 and 11 have entries with alpha 0.
    const mode_case cases[] = {
        {1, 320, 200, 2, 8, 24, 3, 1, 0xFF00AAAA},     {2, 640, 200, 1, 8, 24, 1, 1, 0x00FFFFFF},
        {7, 320, 200, 4, 8, 24, 15, 6, 0xFFAA5500},    {8, 640, 200, 4, 8, 24, 15, 15, 0xFFFFFFFF},
        {9, 640, 350, 4, 14, 24, 15, 6, 0xFFAA5500},   {10, 640, 350, 2, 14, 24, 3, 6, 6},
        {11, 640, 480, 1, 16, 29, 1, 0, 0x00000000},   {12, 640, 480, 4, 16, 29, 15, 9, 0xFF5555FF},
        {13, 320, 200, 8, 8, 24, 15, 255, 0xFF000000},
    };
    for (const auto& c : cases) {
        start_up();
        mode(c.mode);
        ASSERT_EQ(error(), 0u) << c.mode;
        surface& s = page0();
        EXPECT_EQ(s.mode_number, c.mode);
        EXPECT_EQ(s.width, c.width) << c.mode;
        EXPECT_EQ(s.height, c.height) << c.mode;
        EXPECT_EQ(s.pixel_bits, c.bits) << c.mode;
        EXPECT_EQ(s.colour_mask, (1u << c.bits) - 1) << c.mode;
        EXPECT_EQ(s.font, c.font) << c.mode;
        EXPECT_EQ(s.text_bottom, c.text_bottom) << c.mode;
        EXPECT_EQ(s.fg_colour, c.fg) << c.mode;
        EXPECT_EQ(s.palette[c.palette_entry], c.palette_value) << c.mode;
    }
}

TEST(surfaces, mode_13_lies_over_video_memory_and_is_cleared) {
    start_up();
    // Video memory is dirtied first, so the zeros found afterwards must come from the mode change.
    // The area is 320 * 200 = 64000 bytes.
    std::memset(low_memory + 0xA0000, 0x5A, 64000);
    mode(13);
    EXPECT_EQ(page0().pixels, low_memory + 0xA0000);
    // Without owns_pixels, freeing this page must leave the pixels alone: they are a part of
    // low_memory and not an allocation.
    EXPECT_EQ(page0().flags & owns_pixels, 0u);
    EXPECT_EQ(low_memory[0xA0000], 0);
    EXPECT_EQ(low_memory[0xA0000 + 63999], 0);
}

// ---- placement of the element stores ----

bool on_a_cache_line(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % 64 == 0;
}

TEST(surfaces, every_graphics_page_and_image_stores_its_elements_from_a_cache_line) {
    // Rows are written with 16-, 32- and 64-byte stores; a store that crosses a line costs two.
    for (int32_t m : {1, 2, 7, 8, 9, 10, 11, 12, 13}) {
        start_up();
        mode(m);
        ASSERT_EQ(error(), 0u) << m;
        EXPECT_TRUE(on_a_cache_line(page0().pixels)) << "mode " << m << " page 0";
        const int32_t page1 = page_surface(1); // own storage, in mode 13 as well
        ASSERT_NE(page1, 0) << m;
        EXPECT_TRUE(on_a_cache_line(surface_at(page1)->pixels)) << "mode " << m << " page 1";
    }
    struct size_case {
        int32_t width, height;
    };
    // Many of these sizes are not whole cache lines, for instance 17 x 5 = 85 bytes at one byte
    // per pixel. Alignment therefore has to come from the allocation and cannot follow from the
    // size of the block before.
    const size_case sizes[] = {{1, 1}, {3, 7}, {17, 5}, {640, 200}, {641, 3}, {1, 300}};
    for (int32_t m : {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 256, 32}) {
        start_up();
        std::vector<int32_t> handles;
        // Small blocks first, so that later ones come from a heap that is no longer fresh.
        for (const size_case& c : sizes) {
            const int32_t handle = image_new(c.width, c.height, m, 1);
            ASSERT_LT(handle, -1) << m;
            EXPECT_TRUE(on_a_cache_line(surface_at(-handle)->pixels))
                << "mode " << m << ", " << c.width << " x " << c.height;
            handles.push_back(handle);
        }
        // The images are freed only after all sizes were made, so the blocks of one mode exist
        // side by side and none gets its place just by reusing the previous one.
        for (int32_t handle : handles)
            image_free(handle, 1);
        ASSERT_EQ(error(), 0u) << m;
    }
}

TEST(surfaces, text_pages_in_video_memory_start_on_a_cache_line_where_their_size_allows) {
    // The array itself and the text memory inside it start on a line; a page k lies k page sizes on, so
    // it does where k page sizes are whole lines (80 x 25, 40 x 25, 80 x 50) and cannot where they are
    // not (80 x 43: 6,880 bytes; 40 x 43: 3,440). Pages beyond video memory have storage of their own,
    // on a line.
    struct text_case {
        // rows of -1 leaves the pending row count unset. The old mode decides the columns: mode 2
        // leads to 80 and mode 7 to 40. page_bytes is columns * rows * 2, except at 25 rows, where
        // 4000 becomes 4096 and 2000 becomes 2048.
        int32_t rows, old_mode, page_bytes;
    };
    const text_case cases[] = {{-1, 2, 4096}, {-1, 7, 2048}, {50, 2, 8000},
                               {43, 2, 6880}, {43, 7, 3440}, {60, 2, 9600}};
    for (const auto& c : cases) {
        start_up();
        mode(c.old_mode);
        pending_rows = c.rows;
        mode(0);
        ASSERT_EQ(error(), 0u);
        for (int k = 0; k < 8; ++k) {
            const surface& s = *surface_at(registry.page_table[k]);
            // For 6880-byte pages the remainder by 64 is 32, so the even pages are on a line and
            // the odd ones are not. For 3440 the remainder is 48, so only pages 0 and 4 are. With
            // 9600 bytes six pages fit in 65536 and the last two need their own storage.
            const bool in_video = s.pixels == low_memory + 0xB8000 + std::size_t(k) * c.page_bytes;
            EXPECT_TRUE(in_video || (s.flags & owns_pixels)) << c.page_bytes << " page " << k;
            EXPECT_EQ(on_a_cache_line(s.pixels), !in_video || k * c.page_bytes % 64 == 0)
                << c.page_bytes << "-byte pages, page " << k;
        }
    }
}

TEST(surfaces, a_new_surface_is_blank_where_a_freed_one_was_drawn_on) {
    // Element stores go back to the system and out again: a new one is blank because it is filled, not
    // because its memory happens to be fresh.
    start_up();
    for (int32_t m : {13, 32, 0}) {
        // Repeated with the same size, so that later rounds are likely to get back the memory that
        // the round before painted and freed.
        for (int round = 0; round < 3; ++round) {
            const int32_t handle = image_new(97, 31, m, 1);
            ASSERT_LT(handle, -1);
            surface& s = *surface_at(-handle);
            // 3007 elements. At one byte each that is 46 full 64-byte stores and a tail of 63
            // bytes, so a fill that forgets the tail is caught.
            const std::size_t elements = 97 * 31;
            if (m == 0) {
                for (std::size_t i = 0; i < elements; ++i)
                    ASSERT_EQ(cells(s)[i], 0x0720) << "round " << round << ", cell " << i;
            } else {
                for (std::size_t i = 0; i < elements * s.pixel_bytes; ++i)
                    ASSERT_EQ(bytes(s)[i], 0) << "mode " << m << ", round " << round << ", byte " << i;
            }
            // The pattern differs from the blank value in both text and graphics, so a surface
            // that was not filled would show it.
            std::memset(s.pixels, 0xA5, elements * s.pixel_bytes);
            image_free(handle, 1);
        }
    }
    EXPECT_EQ(error(), 0u);
}

TEST(surfaces, repeating_the_current_mode_changes_nothing_and_keeps_the_drawing) {
    start_up();
    mode(2);
    // A rebuild would bring back a zero pixel and the centre position 320. The drawn pixel and
    // last_x = 5 therefore show whether the second mode 2 really did nothing.
    surface* before = &page0();
    bytes(*before)[1234] = 1;
    before->last_x = 5;
    default_screen_flag = 0;
    mode(2);
    EXPECT_EQ(&page0(), before);
    EXPECT_EQ(bytes(page0())[1234], 1);
    EXPECT_EQ(page0().last_x, 5.0f);
}

TEST(surfaces, mode_0_follows_the_text_size_of_the_previous_screen) {
    struct text_case {
        const char* what;
        std::function<void()> before;
        int32_t columns, rows, font;
    };
    // A 640-pixel screen leads to 80 columns and a 320-pixel one to 40, where the double-width
    // font 17 is used. The row count changes only in the case with font 8 on 350 lines: 350 / 8 =
    // 43, and the font stays 8.
    const text_case cases[] = {
        {"after mode 2", [] { mode(2); }, 80, 25, 16},
        {"after 640 x 350 with font 8",
         [] {
             mode(9);
             surface_set_font(8, &page0());
         },
         80, 43, 8},
        {"after mode 7", [] { mode(7); }, 40, 25, 17},
        {"after mode 1", [] { mode(1); }, 40, 25, 17},
        {"after mode 13", [] { mode(13); }, 40, 25, 17},
        {"after mode 12", [] { mode(12); }, 80, 25, 16},
        {"after 640 x 400 with font 8",
         [] {
             // The mode 0 that follows uses up this pending value, so it cannot reach the later
             // mode 0 that the test looks at.
             pending_rows = 50;
             mode(0);
             mode(12);
             surface_set_font(8, &page0());
         },
         80, 25, 16},
    };
    for (const auto& c : cases) {
        start_up();
        c.before();
        // Zeroed so that the blank cells found below must have been written by the last mode 0 and
        // not by start-up.
        std::memset(low_memory + 0xB8000, 0, 65536);
        mode(0);
        ASSERT_EQ(error(), 0u) << c.what;
        for (int k = 0; k < 8; ++k) {
            surface& s = *surface_at(registry.page_table[k]);
            EXPECT_EQ(s.width, c.columns) << c.what;
            EXPECT_EQ(s.height, c.rows) << c.what;
            EXPECT_EQ(s.font, c.font) << c.what;
            EXPECT_TRUE(s.is_text);
        }
        for (int i = 0; i < 65536; i += 2) {
            ASSERT_EQ(low_memory[0xB8000 + i], 0x20) << c.what;
            ASSERT_EQ(low_memory[0xB8000 + i + 1], 0x07) << c.what;
        }
    }
}

TEST(surfaces, pending_text_sizes_are_consumed_by_the_next_text_mode) {
    // The first four fields are the state before the switch, with -1 for a pending value that is
    // not set; the rest is the expected text screen.
    struct pending_case {
        int32_t columns, rows, font, old_mode;
        int32_t want_columns, want_rows, want_font, pages_in_video;
    };
    // A missing font is chosen from the size: 50 rows give font 8, 43 rows at 40 columns give the
    // wide font 15. The pages in video memory are those that fit whole into 65536 bytes: 80 * 60 *
    // 2 = 9600 fits 6 times, 132 * 60 * 2 = 15840 fits 4 times.
    const pending_case cases[] = {
        {-1, 50, -1, 2, 80, 50, 8, 8}, {-1, 43, -1, 7, 40, 43, 15, 8}, {40, -1, -1, 2, 40, 25, 17, 8},
        {80, 60, 8, 2, 80, 60, 8, 6},  {132, 60, 8, 2, 132, 60, 8, 4},
    };
    for (const auto& c : cases) {
        start_up();
        mode(c.old_mode);
        pending_columns = c.columns;
        pending_rows = c.rows;
        pending_font = c.font;
        mode(0);
        ASSERT_EQ(error(), 0u);
        EXPECT_EQ(page0().width, c.want_columns);
        EXPECT_EQ(page0().height, c.want_rows);
        EXPECT_EQ(page0().font, c.want_font);
        // The pending sizes go back to -1, or the next text mode would take this size again.
        EXPECT_EQ(pending_columns, -1);
        EXPECT_EQ(pending_rows, -1);
        int32_t page_bytes = c.want_columns * c.want_rows * 2;
        if (c.want_columns == 40 && c.want_rows == 25) page_bytes = 2048; // text pages keep 2 KB steps
        for (int k = 0; k < 8; ++k) {
            surface& s = *surface_at(registry.page_table[k]);
            if (k < c.pages_in_video)
                EXPECT_EQ(s.pixels, low_memory + 0xB8000 + k * page_bytes) << k;
            else
                EXPECT_TRUE(s.flags & owns_pixels) << k;
        }
    }
}

TEST(surfaces, a_pending_text_size_forces_a_rebuild_of_mode_0) {
    start_up();
    // The screen is already in mode 0, and repeating a mode normally changes nothing. The pending
    // row count must override that shortcut.
    pending_rows = 50;
    mode(0);
    EXPECT_EQ(page0().height, 50);
    EXPECT_EQ(page0().font, 8);
}

TEST(surfaces, illegal_modes_raise_an_error_and_leave_the_screen_alone) {
    // 256 and 32 are in the list although image_new accepts them: they are modes for images and
    // not for a screen.
    const int32_t bad_modes[] = {3, 4, 5, 6, 14, 256, 32};
    for (int32_t m : bad_modes) {
        start_up();
        mode(2);
        bytes(page0())[7] = 1;
        surface* before = &page0();
        mode(m);
        EXPECT_EQ(error(), 5u) << m;
        EXPECT_EQ(&page0(), before);
        EXPECT_EQ(page0().mode_number, 2);
        EXPECT_EQ(bytes(page0())[7], 1);
        EXPECT_EQ(registry.display.load(), before);
    }
}

TEST(surfaces, negative_pages_and_unknown_images_change_nothing) {
    // passed is the bit set of set_screen_mode: 5 is mode and active page, 9 mode and visual page,
    // 13 all three. A negative mode is taken as an image handle, hence error 258 for -90 and -1.
    struct bad_call {
        int32_t mode, active, visual, passed;
        uint32_t error;
    };
    const bad_call cases[] = {
        {7, -1, 0, 5, 5}, {7, 0, -2, 9, 5}, {7, 1, -2, 13, 5}, {-90, 0, 0, 1, 258}, {-1, 0, 0, 1, 258},
    };
    for (const auto& c : cases) {
        start_up();
        mode(2);
        // The pages have to be checked before anything is rebuilt. If mode 7 were built first and
        // page -1 refused afterwards, the mode 2 screen would already be gone.
        surface* before = &page0();
        set_screen_mode(c.mode, 0, c.active, c.visual, 0, c.passed);
        EXPECT_EQ(error(), c.error);
        EXPECT_EQ(&page0(), before);
        EXPECT_EQ(registry.page_count, 1);
    }
}

TEST(surfaces, page_3_is_created_on_use_and_shares_page_0s_palette) {
    start_up();
    mode(12);
    // Only the page asked for is created. The table grows to four entries, and the pages in
    // between stay 0 until they are used.
    int32_t index = page_surface(3);
    EXPECT_EQ(registry.page_count, 4);
    EXPECT_EQ(registry.page_table[1], 0);
    EXPECT_EQ(registry.page_table[3], index);
    surface& s = *surface_at(index);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.mode_number, 12);
    EXPECT_EQ(s.palette, page0().palette);
    // owns_palette is missing because the palette belongs to page 0. Freeing page 3 must not free
    // it, and a colour set through page 0 is seen on page 3 at once, as the next two lines check.
    EXPECT_EQ(s.flags, is_page | owns_pixels);
    palette_entry_set(2, 0xFF010203, 0, 1);
    EXPECT_EQ(s.palette[2], 0xFF010203u);
    EXPECT_EQ(page_surface(3), index); // the second use finds it
    mode(2);                           // frees the pages of mode 12
    EXPECT_EQ(surface_at(index)->in_use, 0);
    EXPECT_EQ(registry.page_count, 1);
}

TEST(surfaces, a_far_page_number_grows_the_page_table_and_a_mode_change_gives_it_back) {
    start_up();
    mode(13);
    // Page 16777216 needs a table of 16777217 entries. The new entries must read 0, and the entry
    // of page 0 must survive the growth.
    const int32_t far = 1 << 24;
    const int32_t index = page_surface(far);
    EXPECT_EQ(error(), 0u);
    ASSERT_NE(index, 0);
    EXPECT_EQ(registry.page_count, far + 1);
    EXPECT_EQ(registry.page_table[far], index);
    EXPECT_EQ(registry.page_table[far - 1], 0);
    EXPECT_EQ(registry.page_table[0], registry.display_index.load());
    select_destination(far);
    EXPECT_EQ(registry.destination_index, index);
    mode(2);
    EXPECT_EQ(surface_at(index)->in_use, 0);
    EXPECT_EQ(registry.page_count, 1);
}

TEST(surfaces, the_highest_page_number_is_a_critical_out_of_memory_error_wherever_it_is_given) {
    // The threadsafe style runs the test program anew for the child, so the child does not depend
    // on threads or state of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A page table of 2^31 entries cannot be counted, so such a page is as far out of reach as memory.
    struct far_page_case {
        const char* what;
        std::function<void()> call;
    };
    // The different ways by which a page number reaches the page table; each must end the same way
    // instead of overflowing when 1 is added to INT32_MAX.
    const far_page_case cases[] = {
        {"active page", [] { set_screen_mode(0, 0, INT32_MAX, 0, 0, 4); }},
        {"visual page", [] { set_screen_mode(0, 0, 0, INT32_MAX, 0, 8); }},
        {"active page with a mode change", [] { set_screen_mode(7, 0, INT32_MAX, 0, 0, 5); }},
        {"destination", [] { select_destination(INT32_MAX); }},
        {"source", [] { select_source(INT32_MAX); }},
        {"palette of a page", [] { palette_entry_set(1, 0, INT32_MAX, 1); }},
    };
    for (const auto& c : cases) {
        // The call has to end the process itself, with exit code 0 and the message box text on
        // stderr. If it comes back, the line printed after it shows which error it raised, and the
        // test fails because the child did not exit.
        EXPECT_EXIT(
            {
                report_boxes_on_stderr();
                start_up();
                mode(2);
                c.call();
                std::fprintf(stderr, "returned with error %u\n", error());
            },
            ::testing::ExitedWithCode(0), "\\[Critical Error #2\\] Out of memory")
            << c.what;
    }
}

TEST(surfaces, an_active_page_alone_also_becomes_the_visual_page_and_carries_the_graphics_state) {
    start_up();
    mode(7);
    // Values unlike the defaults of a new page in mode 7, whose position would be the centre (160,
    // 100) and whose clip would cover the whole page. Finding them on page 1 shows that they were
    // carried over.
    page0().clip_left = 10;
    page0().clip_right = 100;
    page0().last_x = 33;
    page0().last_y = 44;
    page0().coord_mode = coordinate_mode::view_relative;
    // Only bit 4 is passed. As the visual page is not given, it follows the active page, so
    // destination, source and display all move to page 1.
    set_screen_mode(0, 0, 1, 0, 0, 4);
    ASSERT_EQ(error(), 0u);
    int32_t p1 = registry.page_table[1];
    ASSERT_NE(p1, 0);
    EXPECT_EQ(registry.destination_index, p1);
    EXPECT_EQ(registry.source_index, p1);
    EXPECT_EQ(registry.display_index.load(), p1);
    surface& s = *surface_at(p1);
    EXPECT_EQ(s.clip_left, 10);
    EXPECT_EQ(s.clip_right, 100);
    EXPECT_EQ(s.last_x, 33.0f);
    EXPECT_EQ(s.last_y, 44.0f);
    EXPECT_EQ(s.coord_mode, coordinate_mode::view_relative);
    EXPECT_EQ(s.fg_colour, 15u);
    EXPECT_EQ(registry.last_active_page, 1);
}

TEST(surfaces, an_active_page_with_visual_page_0_keeps_page_0_displayed) {
    start_up();
    mode(7);
    int32_t p0 = registry.page_table[0];
    // With 12 both pages count, so the visual page 0 is a request and not an omission; with 4 the
    // display would have moved to page 1.
    set_screen_mode(0, 0, 1, 0, 0, 12);
    ASSERT_EQ(error(), 0u);
    EXPECT_EQ(registry.display_index.load(), p0);
    EXPECT_EQ(registry.destination_index, registry.page_table[1]);
    // Back to page 0 as active page: the state follows once more.
    surface_at(registry.page_table[1])->last_x = 7;
    set_screen_mode(0, 0, 0, 0, 0, 4);
    EXPECT_EQ(registry.destination_index, p0);
    EXPECT_EQ(page0().last_x, 7.0f);
}

TEST(surfaces, a_mode_change_with_an_active_page_builds_then_switches) {
    start_up();
    // Bits 1 and 4 together: page 0 is built in mode 9 first, then page 1 is made and becomes
    // active. No visual page is passed, so page 1 is also the one displayed.
    set_screen_mode(9, 0, 1, 0, 0, 5);
    ASSERT_EQ(error(), 0u);
    EXPECT_EQ(page0().mode_number, 9);
    EXPECT_EQ(registry.display_index.load(), registry.page_table[1]);
    EXPECT_EQ(registry.destination_index, registry.page_table[1]);
}

TEST(surfaces, text_pages_switch_without_a_rebuild) {
    start_up();
    surface* p0 = &page0();
    // No mode bit is set, so the start-up pages stay and only the selections move. Even such a
    // switch ends the default screen, which the last check shows.
    set_screen_mode(0, 0, 3, 2, 0, 12);
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(&page0(), p0);
    EXPECT_EQ(registry.destination_index, registry.page_table[3]);
    EXPECT_EQ(registry.display_index.load(), registry.page_table[2]);
    EXPECT_EQ(default_screen_flag.load(), 0);
}

TEST(surfaces, an_image_installed_as_the_screen_survives_the_next_mode_change) {
    start_up();
    mode(13);
    int32_t h = image_new(100, 60, 32, 1);
    // A negative mode installs an existing image as page 0. From here on the image counts as a
    // screen page: it cannot be freed, and new pages take its size and depth.
    set_screen_mode(h, 0, 0, 0, 0, 1);
    ASSERT_EQ(error(), 0u);
    EXPECT_EQ(registry.page_table[0], -h);
    EXPECT_EQ(display_handle(), h);
    EXPECT_TRUE(registry.page0_is_image);
    image_free(h, 1);
    EXPECT_EQ(error(), 5u); // it is a screen page now
    clear_error();
    int32_t p1 = page_surface(1);
    EXPECT_EQ(surface_at(p1)->width, 100);
    EXPECT_EQ(surface_at(p1)->pixel_bytes, 4);
    // The mode change frees the pages it finds but hands the installed image back to the program.
    // Its page flag is cleared, and it can then be freed like any other image.
    mode(2);
    EXPECT_EQ(surface_at(-h)->in_use, 1);
    EXPECT_EQ(surface_at(-h)->flags & is_page, 0u);
    EXPECT_TRUE(!surface_at(p1)->in_use || registry.page_table[0] == p1); // freed, maybe reused by page 0
    image_free(h, 1);
    EXPECT_EQ(error(), 0u);
}

TEST(surfaces, a_screen_page_cannot_be_installed_as_an_image) {
    start_up();
    mode(7);
    int32_t p1 = page_surface(1);
    // The negated index of a page has the form of an image handle. It must be refused like an
    // unknown image, or one record would stand for page 0 and page 1 together.
    set_screen_mode(-p1, 0, 0, 0, 0, 1);
    EXPECT_EQ(error(), 258u);
    EXPECT_EQ(surface_at(p1)->in_use, 1);
    EXPECT_EQ(page0().mode_number, 7);
}

TEST(surfaces, reset_colours_gives_each_mode_its_default_colours) {
    struct colour_case {
        int32_t mode;
        uint32_t fg, bg;
    };
    const colour_case cases[] = {{0, 7, 0},   {1, 3, 0},    {10, 3, 0},
                                 {2, 1, 0},   {11, 1, 0},   {7, 15, 0},
                                 {13, 15, 0}, {256, 15, 0}, {32, 0xFFFFFFFF, 0xFF000000}};
    for (const auto& c : cases) {
        // A bare record outside the registry is enough, because the mode number decides the
        // colours. 99 and 98 are markers that must be overwritten.
        surface s{};
        s.mode_number = static_cast<uint16_t>(c.mode);
        s.fg_colour = 99;
        s.bg_colour = 98;
        reset_colours(&s);
        EXPECT_EQ(s.fg_colour, c.fg) << c.mode;
        EXPECT_EQ(s.bg_colour, c.bg) << c.mode;
        EXPECT_EQ(s.last_colour, c.fg) << c.mode;
    }
}

TEST(surfaces, no_hold_is_requested_while_no_producer_can_run) {
    struct flag_case {
        int32_t threads, autodisplay;
    };
    // A hold needs both a started producer thread and automatic display, so all three combinations
    // that lack one or both are tried. The fourth is used in the next test, where a thread grants
    // the hold.
    const flag_case cases[] = {{0, 1}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        start_up();
        threads_started = c.threads;
        auto_display = c.autodisplay;
        mode(2); // would wait for ever if it asked for a hold: nobody grants it here
        EXPECT_EQ(production_pause.load(), production_pause_state::off);
        EXPECT_EQ(page0().mode_number, 2);
    }
}

TEST(surfaces, a_mode_change_waits_for_the_grant_and_releases_the_hold) {
    start_up();
    threads_started = 1;
    std::atomic<int> grants{0};
    // Plays the producer's half of the handshake. The pause word goes from off to requested by the
    // mode change, to granted by this thread, and back to off by the mode change when it is done.
    std::thread producer([&] {
        while (production_pause.load() != production_pause_state::requested)
            platform::sleep_ms(0);
        // The delay gives a mode change that does not wait time to finish before the grant. The
        // pause word would then not be off at the end, or the producer would wait without end.
        platform::sleep_ms(20);
        production_pause = production_pause_state::granted;
        grants = 1;
        while (production_pause.load() != production_pause_state::off)
            platform::sleep_ms(0);
    });
    mode(2);
    producer.join();
    EXPECT_EQ(grants.load(), 1);
    EXPECT_EQ(production_pause.load(), production_pause_state::off);
    // After a rebuild the last frame no longer shows the current screen, so it must not count as
    // valid.
    EXPECT_EQ(previous_frame_valid.load(), 0);
    // A page switch without a rebuild takes no hold.
    set_screen_mode(0, 0, 1, 1, 0, 12);
    EXPECT_EQ(production_pause.load(), production_pause_state::off);
    // The producer has ended. If this stayed 1, a later mode change would wait for a grant that
    // nobody gives.
    threads_started = 0;
}

TEST(surfaces, start_up_waits_for_a_rebuild_that_took_no_hold) {
    start_up();
    std::atomic<bool> settled{false};
    screen_rebuild_active = 1; // a mode change that found no producer yet
    // The thread announces the producer first and then waits for the rebuild to end, because a
    // rebuild that began before the announcement asked for no hold and may still be freeing
    // surfaces.
    std::thread startup([&] {
        threads_started = 1;
        screen_rebuild_settle();
        settled = true;
    });
    // Time for the thread to get past the wait if it were broken. A slow machine cannot make the
    // next check fail, since a thread that has not started has not settled either.
    platform::sleep_ms(30);
    EXPECT_FALSE(settled.load());
    screen_rebuild_active = 0;
    startup.join();
    EXPECT_TRUE(settled.load());
    // A rebuild that did ask for the hold does not keep start-up waiting.
    screen_rebuild_active = 1;
    production_pause = production_pause_state::requested;
    screen_rebuild_settle();
    screen_rebuild_active = 0;
    production_pause = production_pause_state::off;
    threads_started = 0;
}

// Reads the display surface the way frame production does, honouring the pause word's grant side.
struct display_reader {
    // bad counts the moments when the display pointed at a surface that was not in use, had no
    // pixels or was not a page; frames counts the complete reads.
    std::atomic<bool> stop{false};
    std::atomic<long> frames{0};
    std::atomic<long> bad{0};

    void grant_if_asked() {
        // The exchange turns only a request into a grant. A plain store could overwrite an off
        // written in the meantime and leave the pause granted with nobody to release it. expected
        // is set anew on each call because a failed exchange overwrites it.
        auto expected = production_pause_state::requested;
        if (production_pause.compare_exchange_strong(expected, production_pause_state::granted))
            platform::sleep_ms(0);
    }

    void run() {
        while (!stop.load()) {
            // Grants are given only before and after a frame, not during one. A mode change that
            // asks while the surface is being read must therefore wait until the read is over, and
            // that is what keeps the surface from being freed under the reader.
            grant_if_asked();
            if (production_pause.load() == production_pause_state::off) {
                const surface* s = registry.display.load();
                if (!s->in_use || !s->pixels || !(s->flags & is_page)) {
                    bad.fetch_add(1);
                } else {
                    size_t n = static_cast<size_t>(s->width) * s->height * s->pixel_bytes;
                    const auto* p = static_cast<const uint8_t*>(s->pixels);
                    uint32_t sum = 0;
                    // Every 61st byte is enough to touch memory all over the surface without
                    // making a frame slow.
                    for (size_t i = 0; i < n; i += 61)
                        sum += p[i];
                    // The palette is read too, since it is freed together with the surface that
                    // owns it.
                    if (s->palette) sum += s->palette[sum & 15];
                    if (sum == 0xFFFFFFFF) bad.fetch_add(1);
                    frames.fetch_add(1);
                }
            }
            grant_if_asked();
        }
    }
};

TEST(surfaces, mode_switches_under_a_running_reader_never_expose_a_freed_surface) {
    start_up();
    threads_started = 1;
    display_reader reader;
    std::thread producer([&] { reader.run(); });
    const int32_t modes[] = {2, 0, 13, 12, 1, 9, 0, 7, 11, 8, 10};
    for (int i = 0; i < 200; ++i) {
        // The list has 11 modes and the special steps below recur every 5, 7 and 13 rounds. These
        // numbers share no factor, so the steps meet different modes over the 200 rounds.
        int32_t m = modes[i % std::size(modes)];
        if (i % 5 == 4)
            set_screen_mode(m, 0, 0, 1, 0, 9); // rebuild, then show page 1
        else
            mode(m);
        ASSERT_EQ(error(), 0u) << i;
        if (i % 7 == 3) set_screen_mode(0, 0, 0, 2, 0, 8); // visual page switch without a hold
        // Lets the reader get in a few frames, so that the mode changes do not follow one another
        // without a break.
        if (i % 13 == 0) platform::sleep_ms(1);
    }
    // The reader must keep running until the last mode change has had its grant. Only after the
    // join may threads_started go back to 0.
    reader.stop = true;
    producer.join();
    threads_started = 0;
    EXPECT_EQ(reader.bad.load(), 0);
    // Guards against an empty success: no bad display means little if no frame was ever read.
    EXPECT_GT(reader.frames.load(), 0);
    EXPECT_EQ(production_pause.load(), production_pause_state::off);
}

// ---- fonts ----

TEST(surfaces, font_metric_tables_hold_the_six_built_in_fonts) {
    start_up();
    struct metric_case {
        int32_t font, width, height, options;
    };
    // Fonts 9, 15 and 17 are the fonts 8, 14 and 16 with the width doubled to 16 and the height
    // kept. The remaining rows are numbers without a font, whose table entries must be 0.
    const metric_case cases[] = {{8, 8, 8, 16},    {14, 8, 14, 16},  {16, 8, 16, 16}, {9, 16, 8, 16},
                                 {15, 16, 14, 16}, {17, 16, 16, 16}, {0, 0, 0, 0},    {10, 0, 0, 0},
                                 {32, 0, 0, 0},    {48, 0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(font_width_table[c.font], c.width) << c.font;
        EXPECT_EQ(font_height_table[c.font], c.height) << c.font;
        EXPECT_EQ(font_options_table[c.font], c.options) << c.font;
    }
    EXPECT_EQ(font_width(14, 1), 8);
    EXPECT_EQ(font_height(14, 1), 14);
    EXPECT_EQ(font_height(40, 1), 0); // a loaded number: no error, no such font here
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(font_width(0, 0), 8); // the destination's font: 16 on the start-up screen
    EXPECT_EQ(font_height(0, 0), 16);
    mode(7);
    EXPECT_EQ(font_height(0, 0), 8);
    // Unlike font 40 above, which quietly gives 0, the number 50 also raises error 258.
    EXPECT_EQ(font_height(50, 1), 0);
    EXPECT_EQ(error(), 258u);
}

TEST(surfaces, glyphs_match_the_character_roms_telling_rows) {
    start_up();
    struct glyph_case {
        int code;
        std::vector<int> rows8, rows16;
    };
    std::vector<int> zero16(16, 0), full16(16, 0xFF), shade16;
    for (int i = 0; i < 8; ++i)
        shade16.insert(shade16.end(), {0x11, 0x44});
    const glyph_case cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}, zero16},
        {3,
         {0x6C, 0xFE, 0xFE, 0xFE, 0x7C, 0x38, 0x10, 0x00},
         {0, 0, 0, 0, 0x6C, 0xFE, 0xFE, 0xFE, 0xFE, 0x7C, 0x38, 0x10, 0, 0, 0, 0}},
        {48,
         {0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0x7C, 0x00},
         {0, 0, 0x38, 0x6C, 0xC6, 0xC6, 0xD6, 0xD6, 0xC6, 0xC6, 0x6C, 0x38, 0, 0, 0, 0}},
        {65,
         {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00},
         {0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}},
        {103,
         {0x00, 0x00, 0x76, 0xCC, 0xCC, 0x7C, 0x0C, 0xF8},
         {0, 0, 0, 0, 0, 0x76, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C, 0xCC, 0x78, 0}},
        {176, {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}, shade16},
        {219, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, full16},
    };
    for (const auto& c : cases) {
        // A glyph takes 8 * 8 = 64 bytes in the small table and 8 * 16 = 128 in the large one, so
        // the character code times that size is its offset.
        EXPECT_EQ(rows_of(glyphs_8x8 + c.code * 64, 8), c.rows8) << c.code;
        EXPECT_EQ(rows_of(glyphs_8x16 + c.code * 128, 16), c.rows16) << c.code;
        EXPECT_EQ(rows_of(glyph_bitmap(8, static_cast<uint8_t>(c.code)), 8), c.rows8) << c.code;
        // Font 17 is 16 pixels wide on the screen, yet its bitmap is the 8-wide glyph; the
        // doubling is not in the bitmap.
        EXPECT_EQ(rows_of(glyph_bitmap(17, static_cast<uint8_t>(c.code)), 16), c.rows16) << c.code;
        // The 14-line glyph is the 16-line one without its first and last row. For code 103 this
        // still keeps the lowest row of the tail, 0x78, which is row 14 counted from 0.
        std::vector<int> rows14(c.rows16.begin() + 1, c.rows16.begin() + 15);
        EXPECT_EQ(rows_of(glyph_bitmap(14, static_cast<uint8_t>(c.code)), 14), rows14) << c.code;
    }
    EXPECT_EQ(glyph_bitmap(12, 65), nullptr);
}

TEST(surfaces, glyph_tables_hold_only_paper_and_ink_and_every_printable_code_has_ink) {
    start_up();
    for (int i = 0; i < glyphs_8x8_size; ++i)
        ASSERT_TRUE(glyphs_8x8[i] == 0 || glyphs_8x8[i] == 0xFF);
    for (int i = 0; i < glyphs_8x16_size; ++i)
        ASSERT_TRUE(glyphs_8x16[i] == 0 || glyphs_8x16[i] == 0xFF);
    // Codes 0, 32 and 255 are left out because they are blank; a glyph without ink anywhere else
    // would mean a gap in the decoded tables.
    for (int code = 1; code < 255; ++code) {
        if (code == 32) continue;
        int ink8 = 0, ink16 = 0;
        for (int i = 0; i < 64; ++i)
            ink8 += glyphs_8x8[code * 64 + i] != 0;
        for (int i = 0; i < 128; ++i)
            ink16 += glyphs_8x16[code * 128 + i] != 0;
        EXPECT_GT(ink8, 0) << code;
        EXPECT_GT(ink16, 0) << code;
    }
    EXPECT_EQ(std::memcmp(glyphs_8x8 + 32 * 64, glyphs_8x8, 64), 0);      // space is blank
    EXPECT_EQ(std::memcmp(glyphs_8x16 + 255 * 128, glyphs_8x16, 128), 0); // so is 255
}

// ---- palettes ----

TEST(surfaces, standard_palettes_hold_the_named_entries_with_full_alpha) {
    start_up();
    struct entry_case {
        int index;
        uint32_t value;
    };
    const entry_case entries256[] = {
        {0, 0xFF000000},   {1, 0xFF0000AA},   {6, 0xFFAA5500},   {7, 0xFFAAAAAA},   {8, 0xFF555555},
        {15, 0xFFFFFFFF},  {16, 0xFF000000},  {17, 0xFF141414},  {18, 0xFF202020},  {30, 0xFFE3E3E3},
        {31, 0xFFFFFFFF},  {32, 0xFF0000FF},  {36, 0xFFFF00FF},  {40, 0xFFFF0000},  {44, 0xFFFFFF00},
        {48, 0xFF00FF00},  {52, 0xFF00FFFF},  {55, 0xFF0041FF},  {56, 0xFF7D7DFF},  {104, 0xFF000071},
        {176, 0xFF000041}, {247, 0xFF2D3141}, {248, 0xFF000000}, {255, 0xFF000000},
    };
    for (const auto& e : entries256)
        EXPECT_EQ(standard_palette_256[e.index], e.value) << e.index;
    // The same colours sit at other places than in the 256-entry palette: brown 0xFFAA5500 is
    // entry 20 here and 6 there, grey 0xFF555555 is 56 here and 8 there.
    const entry_case entries64[] = {{0, 0xFF000000},  {1, 0xFF0000AA},  {7, 0xFFAAAAAA}, {20, 0xFFAA5500},
                                    {56, 0xFF555555}, {57, 0xFF5555FF}, {63, 0xFFFFFFFF}};
    for (const auto& e : entries64)
        EXPECT_EQ(standard_palette_64[e.index], e.value) << e.index;
    EXPECT_EQ(stored_palette_256[32], 0x0000FFu); // the stored table has alpha 0
}

TEST(surfaces, palette_reset_loads_each_modes_defaults) {
    start_up();
    // The first eight entries are compared one by one, and one further entry shows where the
    // defaults stop: mode 7 fills 16 entries, so its entry 16 is 0, while mode 13 still has white
    // at 31.
    struct reset_case {
        int32_t mode;
        std::vector<uint32_t> first8;
        int tail_index;
        uint32_t tail_value;
    };
    const reset_case cases[] = {
        {1, {0xFF000000, 0xFF00AAAA, 0xFFAA00AA, 0xFFAAAAAA, 0, 0, 0, 0}, 100, 0},
        {2, {0, 0x00FFFFFF, 0, 0, 0, 0, 0, 0}, 15, 0},
        {11, {0, 0x00FFFFFF, 0, 0, 0, 0, 0, 0}, 15, 0},
        {9,
         {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA},
         8,
         0xFF555555},
        {10, {0, 0, 0, 0, 0, 4, 6, 8}, 8, 0},
        {13,
         {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA},
         31,
         0xFFFFFFFF},
        {7,
         {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA},
         16,
         0},
        {0,
         {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA},
         15,
         0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        int32_t h = image_new(4, 4, c.mode, 1);
        surface& s = *surface_at(-h);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(s.palette[i], c.first8[i]) << c.mode << " entry " << i;
        EXPECT_EQ(s.palette[c.tail_index], c.tail_value) << c.mode;
        image_free(h, 1);
    }
    int32_t h = image_new(4, 4, 13, 1);
    EXPECT_EQ(surface_at(-h)->palette[255], 0xFF000000u);
    int32_t t = image_new(4, 4, 32, 1);
    // A 32-bit image holds its colours in the pixels, so it has no palette, and code that uses a
    // palette must check for null first.
    EXPECT_EQ(surface_at(-t)->palette, nullptr);
    EXPECT_EQ(surface_at(-t)->key_colour, 0u);
    EXPECT_EQ(error(), 0u);
}

// ---- clearing ----

TEST(surfaces, clearing_graphics_screens_fills_the_right_pixels) {
    // passed says which arguments count: bit 1 for the method and bit 2 for the colour. Rows -1 to
    // -1 mean that nothing may be filled, which is what a refused call must show.
    struct clear_case {
        const char* what;
        int32_t mode, method, colour, passed;
        uint32_t error;
        int first_row, last_row; // rows filled with the expected value; others keep 0x01 / their marker
        uint8_t value;
    };
    // Method 2 clears only the text window. With rows 1 to 24 that is 24 * 8 = 192 pixel lines (0
    // to 191) in font 8, and 24 * 14 = 336 lines (0 to 335) in font 14. The lines of the bottom
    // row keep their marker.
    const clear_case cases[] = {
        {"no method, no colour", 2, 0, 0, 0, 0, 0, 199, 0},
        {"no method, colour 1", 2, 0, 1, 2, 0, 0, 199, 1},
        {"method 0", 8, 0, 9, 3, 0, 0, 199, 9},
        {"method 1", 8, 1, 3, 3, 0, 0, 199, 3},
        {"method 2, font 8", 2, 2, 0, 1, 0, 0, 191, 0},
        {"method 2, font 14", 9, 2, 5, 3, 0, 0, 24 * 14 - 1, 5},
        {"colour above the mask", 2, 0, 2, 2, 5, -1, -1, 0},
        {"method 3", 2, 3, 0, 1, 5, -1, -1, 0},
        {"method -1", 2, -1, 0, 1, 5, -1, -1, 0},
    };
    for (const auto& c : cases) {
        start_up();
        mode(c.mode);
        surface& s = page0();
        size_t n = static_cast<size_t>(s.width) * s.height;
        // The marker is cut down to the colours of the mode, so it is 1 in mode 2 and 15 in modes
        // 8 and 9.
        std::memset(s.pixels, 0x0F & s.colour_mask, n);
        uint8_t marker = bytes(s)[0];
        s.last_x = 3;
        s.cursor_row = 9;
        clear_screen(c.method, c.colour, c.passed);
        EXPECT_EQ(error(), c.error) << c.what;
        for (int y = 0; y < s.height; ++y) {
            uint8_t want = (y >= c.first_row && y <= c.last_row) ? c.value : marker;
            for (int x = 0; x < s.width; x += 7)
                ASSERT_EQ(bytes(s)[x + y * s.width], want) << c.what << " row " << y;
        }
        if (c.error) {
            EXPECT_EQ(s.cursor_row, 9) << c.what;
        } else {
            EXPECT_EQ(s.cursor_row, 1) << c.what;
            EXPECT_EQ(s.cursor_col, 1) << c.what;
            // Clearing the text window leaves the graphics position at 3; the other accepted
            // clears move it to the centre. The method is looked at only when its bit is passed.
            float want_x = c.method == 2 && (c.passed & 1) ? 3.0f : s.width / 2.0f;
            EXPECT_EQ(s.last_x, want_x) << c.what;
        }
    }
}

TEST(surfaces, every_clear_drops_a_held_wrap_and_a_refused_one_keeps_it) {
    struct wrap_case {
        int32_t mode, method, colour, passed;
        uint8_t wrap_after;
    };
    // The two cases that end in 1 are refused, one for a text colour above 16 bits and one for
    // method 3. They must leave both the wrap and the column alone. Method 1 in text mode clears
    // no cells but still counts as a clear.
    const wrap_case cases[] = {
        {0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 1, 0, 1, 0}, {0, 2, 0, 1, 0}, {0, 0, 0x10000, 2, 1},
        {2, 0, 0, 0, 0}, {2, 0, 1, 3, 0}, {2, 1, 0, 1, 0}, {2, 2, 0, 1, 0}, {2, 3, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " method " << c.method << " passed " << c.passed);
        start_up();
        if (c.mode != 0) mode(c.mode);
        surface& s = page0();
        // A cursor in the last column with a wrap still held, as after writing the 80th character
        // of a row.
        s.cursor_col = 80;
        s.cursor_row = 3;
        s.wrap_pending = 1;
        clear_screen(c.method, c.colour, c.passed);
        EXPECT_EQ(error(), c.wrap_after ? 5u : 0u);
        EXPECT_EQ(s.wrap_pending, c.wrap_after);
        EXPECT_EQ(s.cursor_col, c.wrap_after ? 80 : 1);
    }
}

TEST(surfaces, the_main_modules_clear_after_drawing_leaves_a_blank_screen_and_the_centre_point) {
    start_up();
    mode(2);
    surface& s = page0();
    for (int x = 0; x < 640; ++x)
        bytes(s)[x + 51 * 640] = 1;
    s.last_x = 640;
    s.last_y = 51;
    // Neither method nor colour is passed. Besides the pixels, the position must return from (640,
    // 51) to the centre.
    clear_screen(0, 0, 0);
    for (int i = 0; i < 640 * 200; ++i)
        ASSERT_EQ(bytes(s)[i], 0);
    EXPECT_EQ(s.last_x, 320.0f);
    EXPECT_EQ(s.last_y, 100.0f);
    EXPECT_EQ(s.cursor_row, 1);
    EXPECT_EQ(s.fg_colour, 1u);
    EXPECT_EQ(error(), 0u);
}

TEST(surfaces, clearing_text_screens_fills_the_right_rows_with_blank_cells) {
    struct text_clear_case {
        const char* what;
        int32_t method, colour, passed, top, bottom;
        uint32_t fg;
        std::vector<int> cleared_rows;
        uint16_t blank;
        int cursor_row;
    };
    auto rows = [](int a, int b) {
        std::vector<int> r;
        for (int i = a; i <= b; ++i)
            r.push_back(i);
        return r;
    };
    // Without a method the clear covers the text window and also the bottom row 25, which lies
    // outside it; method 2 leaves that row alone.
    std::vector<int> window_and_bottom = rows(5, 10);
    window_and_bottom.push_back(25);
    // The attribute is the foreground's low four bits, the background's three bits times 16, and
    // 0x80 for blinking. Colour 1 with foreground 14 gives 0x1E; colour 2 with foreground 20 (16 +
    // 4, so blinking) gives 0x80 + 0x20 + 4 = 0xA4; colour 9 is cut to 1 and gives 0x17. The low
    // byte 0x20 is the space.
    const text_clear_case cases[] = {
        {"no method, default", 0, 0, 0, 1, 24, 7, rows(1, 25), 0x0720, 1},
        {"method 0, default", 0, 0, 1, 1, 24, 7, rows(1, 25), 0x0720, 1},
        {"no method, narrowed", 0, 0, 0, 5, 10, 7, window_and_bottom, 0x0720, 5},
        {"method 2, narrowed", 2, 0, 1, 5, 10, 7, rows(5, 10), 0x0720, 5},
        {"method 1 leaves the cells", 1, 0, 1, 5, 10, 7, {}, 0x0720, 5},
        {"colour 1 with fg 14", 0, 1, 3, 1, 24, 14, rows(1, 25), 0x1E20, 1},
        {"blinking foreground", 0, 2, 3, 1, 24, 20, rows(1, 25), 0xA420, 1},
        {"colour 9 keeps three bits", 0, 9, 3, 1, 24, 7, rows(1, 25), 0x1720, 1},
    };
    for (const auto& c : cases) {
        start_up();
        surface& s = page0();
        for (int i = 0; i < 2000; ++i)
            cells(s)[i] = 0x4141;
        s.text_top = static_cast<int16_t>(c.top);
        s.text_bottom = static_cast<int16_t>(c.bottom);
        s.fg_colour = c.fg;
        s.cursor_row = 12;
        s.cursor_col = 30;
        clear_screen(c.method, c.colour, c.passed);
        EXPECT_EQ(error(), 0u) << c.what;
        // Rows count from 1 as in the text window, hence row - 1 in the cell index.
        for (int row = 1; row <= 25; ++row) {
            bool cleared =
                std::find(c.cleared_rows.begin(), c.cleared_rows.end(), row) != c.cleared_rows.end();
            for (int col = 0; col < 80; ++col)
                ASSERT_EQ(cells(s)[(row - 1) * 80 + col], cleared ? c.blank : 0x4141)
                    << c.what << " row " << row;
        }
        EXPECT_EQ(s.cursor_row, c.cursor_row) << c.what;
        EXPECT_EQ(s.cursor_col, 1) << c.what;
    }
    start_up();
    // Colour 9 was merely cut to three bits, but a colour that needs more than 16 bits is an
    // error.
    clear_screen(0, 0x10000, 2);
    EXPECT_EQ(error(), 5u);
}

TEST(surfaces, clearing_respects_the_view_port_and_a_logical_window) {
    start_up();
    mode(13);
    surface& s = page0();
    std::memset(s.pixels, 7, 64000);
    // A view port of (10, 20)-(109, 69) with a logical window 0..1 by 0..1 over it.
    s.clip_left = 10, s.clip_top = 20, s.clip_right = 109, s.clip_bottom = 69;
    s.view_origin_x = 10, s.view_origin_y = 20;
    s.coord_mode = coordinate_mode::logical_window;
    s.world_x1 = 0, s.world_y1 = 0, s.world_x2 = 1, s.world_y2 = 1;
    // The logical width 1 spans the 99 steps between the first and last of 100 columns, so x = 1
    // falls on 99 + 10 = 109, the right edge of the clip. The same holds for y: 49 + 20 = 69.
    s.scale_x = 99, s.scale_y = 49, s.shift_x = 0, s.shift_y = 0;
    // No method is passed, so the clear stays inside the view port; the later call with method 0
    // fills the whole screen.
    clear_screen(0, 4, 2);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            bool inside = x >= 10 && x <= 109 && y >= 20 && y <= 69;
            ASSERT_EQ(bytes(s)[x + y * 320], inside ? 4 : 7) << x << "," << y;
        }
    // The centre of the 100 x 50 view port, in logical units.
    EXPECT_FLOAT_EQ(s.last_x, 50.0f / 99);
    EXPECT_FLOAT_EQ(s.last_y, 25.0f / 49);
    clear_screen(0, 1, 3); // method 0 ignores the view port
    for (int i = 0; i < 64000; ++i)
        ASSERT_EQ(bytes(s)[i], 1);
}

TEST(surfaces, clearing_a_32_bit_image_writes_the_colour_opaquely) {
    start_up();
    int32_t h = image_new(30, 20, 32, 1);
    select_destination(h);
    surface& s = *surface_at(-h);
    // The colour has alpha 0x80 and must be stored as it is. Blending it with what is already
    // there would give another value.
    clear_screen(0, static_cast<int32_t>(0x80FF0000u), 2);
    EXPECT_EQ(error(), 0u);
    auto* p = static_cast<uint32_t*>(s.pixels);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(p[i], 0x80FF0000u);
    // The clear must leave the image's blending switched on for later drawing.
    EXPECT_EQ(s.blend_off, 0);
    clear_screen(0, 0, 0); // background 0xFF000000
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(p[i], 0xFF000000u);
    EXPECT_EQ(s.last_x, 15.0f);
    s.font = 8;
    s.text_top = 2;
    s.text_bottom = 2;
    clear_screen(2, 0x11223344, 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(p[x + y * 30], y >= 8 && y <= 15 ? 0x11223344u : 0xFF000000u) << y;
}

// ---- handle lists ----

TEST(surfaces, handle_lists_hand_out_reuse_and_look_up_handles) {
    for (bool locked : {false, true}) {
        // Both kinds of list must behave alike, so the same steps run on each. 28 is not a
        // multiple of 8, so the alignment check below would catch records that were simply packed
        // one after another.
        handle_list* list = locked ? handle_list_new_locked(72) : handle_list_new(28);
        EXPECT_EQ(list->block_count, 1);
        EXPECT_EQ(handle_list_get(list, 1), nullptr);
        std::vector<int32_t> handles;
        for (int i = 0; i < 40; ++i)
            handles.push_back(handle_list_add(list));
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(handles[i], i + 1);
        // Each block holds twice the records of the one before plus one. The first four hold 1 + 3
        // + 7 + 15 = 26, too few for 40 handles, so a fifth is needed. The block the list starts
        // with is counted too, although it holds no record yet.
        EXPECT_EQ(list->block_count, 1 + 5); // blocks of 1, 3, 7, 15 and 31 records
        auto* record = static_cast<uint8_t*>(handle_list_get(list, 17));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 8, 0u);
        EXPECT_EQ(handle_of(list, record), 17);
        // The record is filled with a pattern, so the zeros found when handle 17 is handed out
        // again show that reuse clears it.
        std::memset(record, 0xAB, list->record_size);
        // -1 means removed and 0 means there was no such handle. A second removal of 17 must not
        // put it on the free stack twice, or two callers would later get the same handle.
        EXPECT_EQ(handle_list_remove(list, 17), -1);
        EXPECT_EQ(handle_list_remove(list, 17), 0);
        EXPECT_EQ(handle_list_remove(list, 0), 0);
        EXPECT_EQ(handle_list_remove(list, 41), 0);
        EXPECT_EQ(handle_list_get(list, 17), nullptr);
        EXPECT_EQ(handle_list_remove(list, 3), -1);
        EXPECT_EQ(handle_list_add(list), 3); // last freed first
        EXPECT_EQ(handle_list_add(list), 17);
        record = static_cast<uint8_t*>(handle_list_get(list, 17));
        for (int i = 0; i < list->record_size; ++i)
            ASSERT_EQ(record[i], 0);
        // Both freed handles are used up, so a new one follows the highest so far.
        EXPECT_EQ(handle_list_add(list), 41);
        EXPECT_EQ(handle_list_get(list, 0), nullptr);
        EXPECT_EQ(handle_list_get(list, 42), nullptr);
        handle_list_delete(list);
    }
}

TEST(surfaces, a_handle_list_table_that_would_pass_the_32_bit_range_ends_like_a_failed_allocation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The counters of a list that has handed out about 2^30 records (2^31 for the block, the state the
    // unguarded doubling reached); the next growth doubles past the 32-bit range.
    struct full_case {
        const char* what;
        std::function<void(handle_list*)> fill_up;
        std::function<void(handle_list*)> grow;
    };
    // Each case makes a table look full by setting its used count equal to its capacity, so the
    // next operation has to grow it. Adding needs room in the block and the index table; removing
    // pushes the handle and so needs room on the free stack. The counters have no memory behind
    // them, so the growth must stop before it touches any.
    const full_case cases[] = {
        {"block", [](handle_list* l) { l->block_capacity = l->block_used = INT32_MAX; },
         [](handle_list* l) { handle_list_add(l); }},
        {"index table", [](handle_list* l) { l->highest_handle = l->index_capacity = (1 << 30) - 1; },
         [](handle_list* l) { handle_list_add(l); }},
        {"free stack", [](handle_list* l) { l->free_capacity = l->free_top = (1 << 30) - 1; },
         [](handle_list* l) { handle_list_remove(l, 1); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                report_boxes_on_stderr();
                handle_list* list = handle_list_new(20);
                handle_list_add(list);
                c.fill_up(list);
                c.grow(list);
                std::fprintf(stderr, "the list grew\n");
            },
            ::testing::ExitedWithCode(0),
            "list_add: failed to allocate new buffer, structure size:\n.*\\[Alert\\] 24")
            << c.what;
    }
}

TEST(surfaces, a_locked_handle_list_survives_adds_removes_and_lookups_from_several_threads) {
    handle_list* list = handle_list_new_locked(72);
    std::atomic<bool> stop{false};
    // Looks handles up all the time while the workers grow the list, so a lookup can fall in the
    // middle of a growth or a reuse.
    std::thread reader([&] {
        while (!stop.load())
            for (int32_t h = 1; h < 300; ++h) {
                // Only the owner of a handle may touch its record; anyone may look it up.
                void* r = handle_list_get(list, h);
                if (r) (void)handle_of(list, r);
            }
    });
    auto worker = [&](int seed) {
        std::vector<int32_t> mine;
        for (int i = 0; i < 3000; ++i) {
            // Two steps add and the third removes. With seed 0 the first step finds nothing to
            // remove and adds instead, which leaves 2001 - 999 = 1002 handles; seed 1 leaves 2000
            // - 1000 = 1000.
            if ((i + seed) % 3 != 0 || mine.empty()) {
                int32_t h = handle_list_add(list);
                auto* r = static_cast<int32_t*>(handle_list_get(list, h));
                // Stored atomically, since other threads may be looking up the same record at this
                // moment.
                if (r) std::atomic_ref<int32_t>(*r).store(h);
                mine.push_back(h);
            } else {
                EXPECT_EQ(handle_list_remove(list, mine.back()), -1);
                mine.pop_back();
            }
        }
        return mine;
    };
    std::vector<int32_t> a, b;
    std::thread t1([&] { a = worker(0); });
    std::thread t2([&] { b = worker(1); });
    t1.join();
    t2.join();
    stop = true;
    // The reader uses the list until it is stopped, so it has to be joined before the list is
    // deleted.
    reader.join();
    std::set<int32_t> live(a.begin(), a.end());
    // What both workers still hold must not overlap: an insert that fails means that one handle
    // was given to both.
    for (int32_t h : b)
        EXPECT_TRUE(live.insert(h).second) << "handle " << h << " given twice";
    for (int32_t h : live)
        EXPECT_NE(handle_list_get(list, h), nullptr);
    handle_list_delete(list);
}

TEST(surfaces, start_up_creates_the_runtimes_lists_and_the_default_mouse_queue) {
    handle_lists_init();
    EXPECT_EQ(mouse_queue_list->record_size, 28);
    EXPECT_EQ(network_list->record_size, 8);
    EXPECT_EQ(network_host_list->record_size, 20);
    EXPECT_EQ(spare_list->record_size, 20);
    EXPECT_EQ(hardware_image_list->record_size, 72);
    // A lock pointer marks a locked list. The hardware image list has one, while the display
    // command list goes without.
    EXPECT_NE(hardware_image_list->add_lock, nullptr);
    EXPECT_EQ(display_command_list->add_lock, nullptr);
    EXPECT_EQ(display_command_list->record_size, 112);
    EXPECT_EQ(default_mouse_queue, 1);
    // The queue is itself a record of the mouse queue list, reached by its handle; it is the first
    // one added, hence handle 1.
    auto* q = static_cast<mouse_queue*>(handle_list_get(mouse_queue_list, 1));
    EXPECT_EQ(q->capacity, 65535);
    EXPECT_NE(q->events, nullptr);
}

TEST(surfaces, start_up_images_are_small_32_bit_images) {
    start_up();
    // The images are surfaces like any other, so the registry must be set up before they are made.
    builtin_images_init();
    // A handle below -1 is a real image, because -1 reports a failed creation.
    EXPECT_LT(startup_image_small, -1);
    EXPECT_EQ(surface_at(-startup_image_small)->width, 16);
    EXPECT_EQ(surface_at(-startup_image_large)->height, 32);
    EXPECT_EQ(surface_at(-startup_image_large)->pixel_bytes, 4);
}

} // namespace
} // namespace zantrel
