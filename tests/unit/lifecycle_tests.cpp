// Tests of the runtime's lifecycle: the threads' bodies, the housekeeping cycle and the shutdown, and
// program end on a real mode 2 surface (the closing prompt on the bottom row, keys typed before it ignored,
// a fresh key asking for the exit, the shutdown parking the waiting program thread).
#include "core/flags.h"
#include "core/low_memory.h"
#include "core/traps.h"
#include "input/key_events.h"
#include "input/key_queue.h"
#include "lifecycle/housekeeping.h"
#include "lifecycle/program_end.h"
#include "platform/sleep.h"
#include "strings/strings.h"
#include "surfaces/fonts.h"
#include "surfaces/surface.h"
#include "text/print.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

using namespace zantrel;

TEST(startup, the_legacy_tick_count_is_milliseconds_times_0_0182_in_three_bytes) {
    struct tick_case {
        uint32_t m;
        uint32_t k;
    };
    const tick_case cases[] = {{0, 0}, {54, 0}, {55, 1}, {1000, 18}, {45000000, 819000}, {86399999, 1572479}};
    for (const auto& c : cases) {
        low_memory[0x46F] = 0xAB;
        store_legacy_ticks(c.m);
        const uint32_t stored = low_memory[0x46C] | (low_memory[0x46D] << 8) | (low_memory[0x46E] << 16);
        EXPECT_EQ(stored, c.k) << c.m;
        EXPECT_EQ(low_memory[0x46F], 0xAB);
    }
}

TEST(startup, a_main_module_that_returns_ends_the_program_and_parks) {
    flags_reset();
    set_main_module([] {});
    std::thread(program_thread_main).detach();
    for (int i = 0; i < 400 && (threads_stopped.load() & 1) == 0; ++i)
        platform::sleep_ms(5);
    EXPECT_EQ(threads_stopped.load() & 1, 1);
    EXPECT_EQ(exit_requested.load(), 1);
}

TEST(startup, the_housekeeping_thread_ends_the_process_with_zero_on_a_close_or_an_exit_request) {
    for (int close : {0, 1}) {
        EXPECT_EXIT(
            {
                flags_reset();
                if (close)
                    close_requests.store(1);
                else
                    exit_requested.store(1);
                // Both other threads stop as soon as they see the shutdown.
                std::thread([] {
                    while (shutdown_started.load() == 0)
                        platform::sleep_ms(1);
                    threads_stopped.store(3);
                }).detach();
                housekeeping_thread_main();
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(startup, the_shutdown_waits_for_both_threads_to_stop) {
    EXPECT_EXIT(
        {
            flags_reset();
            threads_stopped.store(1);
            std::thread([] {
                platform::sleep_ms(100);
                // Still running after 100 ms: the exit has not happened without the timer thread.
                std::fputs("timer stopping\n", stderr);
                threads_stopped.fetch_or(2);
            }).detach();
            shutdown_sequence();
        },
        ::testing::ExitedWithCode(0), "timer stopping");
}

namespace {

// A fresh runtime state with a 640 x 200 two-colour screen as the displayed surface, "Hello" on row 1.
void benchmark_like_screen() {
    flags_reset();
    std::memset(low_memory, 0, low_memory_size);
    key_state_reset();
    strings_reset();
    strings_init();
    surface_registry_init();
    font_metrics_init();
    fonts_init();
    const int32_t handle = image_new(640, 200, 2, 1);
    ASSERT_LT(handle, -1);
    select_destination(handle);
    registry.destination->fg_colour = 1;
    const int32_t mark = string_watermark();
    print_string(string_from_cstring("Hello"), true);
    string_cleanup(mark, 0);
    select_display_index(-handle);
    select_destination(0);
}

// The text in row `row` (1-based) of the displayed 8 x 8 screen, matched glyph by glyph for printable ASCII.
std::string screen_row(int row) {
    const surface& s = *registry.display.load();
    std::string text;
    for (int column = 0; column < s.width / 8; ++column) {
        char found = '?';
        for (int code = 32; code <= 126 && found == '?'; ++code) {
            const uint8_t* glyph = glyph_bitmap(8, static_cast<uint8_t>(code));
            bool same = true;
            for (int y = 0; y < 8 && same; ++y)
                for (int x = 0; x < 8 && same; ++x) {
                    const uint8_t pixel =
                        static_cast<const uint8_t*>(s.pixels)[((row - 1) * 8 + y) * s.width + column * 8 + x];
                    same = (pixel != 0) == (glyph[y * 8 + x] != 0);
                }
            if (same) found = static_cast<char>(code);
        }
        text += found;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Waits up to `limit_ms` for `condition`; the time it took in milliseconds, or -1.
template <typename F> double wait_for(F condition, double limit_ms) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (condition()) return elapsed;
        if (elapsed > limit_ms) return -1;
        platform::sleep_ms(1);
    }
}

} // namespace

TEST(program_end, prompt_goes_on_the_bottom_row_and_only_a_fresh_key_ends_the_program) {
    benchmark_like_screen();
    key_down('x'); // typed before the prompt: must not answer it
    key_up('x');
    auto_display = 0;
    std::thread(program_end).detach();
    ASSERT_GE(wait_for([] { return auto_display.load() == 1; }, 2000), 0) << "the prompt wait never began";

    EXPECT_EQ(screen_row(25), "Press any key to continue");
    EXPECT_EQ(screen_row(1), "Hello");
    for (int row = 2; row < 25; ++row)
        EXPECT_EQ(screen_row(row), "") << row;

    platform::sleep_ms(250);
    EXPECT_EQ(exit_requested.load(), 0) << "a key typed before the prompt ended the wait";

    key_down('y');
    const double took =
        wait_for([] { return exit_requested.load() == 1 && (threads_stopped.load() & 1); }, 2000);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 400) << "the wait reads a key every 100 ms";
    std::printf("key to exit request: %.1f ms\n", took);
}

TEST(program_end, the_shutdown_parks_the_waiting_program_without_a_key) {
    benchmark_like_screen();
    auto_display = 0;
    std::thread(program_end).detach();
    ASSERT_GE(wait_for([] { return auto_display.load() == 1; }, 2000), 0);
    raise_shutdown_started();
    EXPECT_GE(wait_for([] { return (threads_stopped.load() & 1) != 0; }, 1000), 0);
    EXPECT_EQ(exit_requested.load(), 0);
}

TEST(program_end, control_break_at_the_prompt_requests_the_exit_without_a_queued_key) {
    benchmark_like_screen();
    auto_display = 0;
    std::thread(program_end).detach();
    ASSERT_GE(wait_for([] { return auto_display.load() == 1; }, 2000), 0);
    key_down(100306);
    key_down(100318);
    EXPECT_EQ(exit_requested.load(), 1);
    EXPECT_EQ(low_memory[key_queue_head_offset], low_memory[key_queue_tail_offset]) << "nothing was queued";
    raise_shutdown_started(); // the housekeeping thread's part: the waiting program parks
    EXPECT_GE(wait_for([] { return (threads_stopped.load() & 1) != 0; }, 1000), 0);
}
