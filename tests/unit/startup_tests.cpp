// Tests of the runtime threads' bodies: the legacy tick count, the timer thread's end, the program
// thread's park, and the housekeeping thread's way to the exit.
#include "core/flags.h"
#include "core/housekeeping.h"
#include "core/low_memory.h"
#include "core/program_arguments.h"
#include "core/startup_strings.h"
#include "platform/sleep.h"
#include "strings/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace zantrel;

// Runs the bodies of the runtime threads on std::thread or in a death-test child and follows them
// through shared atomics. shutdown_started tells the threads to stop, and threads_stopped collects
// bit 1 for the program thread and bit 2 for the timer thread. The tests of the exit play the
// other threads themselves by setting those bits. The flags outlive a test, so each test that uses
// them calls flags_reset first.
TEST(startup, the_legacy_tick_count_is_milliseconds_times_0_0182_in_three_bytes) {
    struct tick_case {
        uint32_t m;
        uint32_t k;
    };
    // 54 * 0.0182 is 0.98 and gives 0, while 55 * 0.0182 is 1.001 and gives 1, so the product is
    // cut, not rounded. The last case is the final millisecond of a day.
    const tick_case cases[] = {{0, 0}, {54, 0}, {55, 1}, {1000, 18}, {45000000, 819000}, {86399999, 1572479}};
    for (const auto& c : cases) {
        // A marker in the byte after the count: a four-byte store would overwrite it with zero.
        low_memory[0x46F] = 0xAB;
        store_legacy_ticks(c.m);
        const uint32_t stored = low_memory[0x46C] | (low_memory[0x46D] << 8) | (low_memory[0x46E] << 16);
        EXPECT_EQ(stored, c.k) << c.m;
        EXPECT_EQ(low_memory[0x46F], 0xAB);
    }
}

TEST(startup, the_timer_thread_ends_once_the_shutdown_has_started) {
    flags_reset();
    std::thread timer(timer_thread_main);
    platform::sleep_ms(20);
    EXPECT_EQ(threads_stopped.load(), 0);
    shutdown_started.store(1);
    timer.join();
    EXPECT_EQ(threads_stopped.load(), 2);
    flags_reset();
}

TEST(startup, a_main_module_that_returns_ends_the_program_and_parks) {
    flags_reset();
    set_main_module([] {});
    // Detached because the body is expected to park instead of returning, so a join would hang.
    std::thread(program_thread_main).detach();
    // Polls for at most 400 * 5 ms, two seconds, so a missing stop bit fails the test instead of
    // blocking it.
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
                // fetch_or keeps bit 1, which was set before the thread started; the result 3 is
                // what the shutdown waits for.
                threads_stopped.fetch_or(2);
            }).detach();
            shutdown_sequence();
        },
        ::testing::ExitedWithCode(0), "timer stopping");
}

TEST(startup, the_start_up_texts_become_permanent_strings_that_follow_the_hand_over_check) {
    strings_reset();
    strings_startup();
    const std::string marker = "(unique-tag:=/@*$+-)chain001.tmp";
    std::vector<char*> argv = {const_cast<char*>("prog"), const_cast<char*>("one two"),
                               const_cast<char*>(marker.c_str())};
    set_program_arguments(3, argv.data());
    startup_strings_create();
    auto text = [](const rt_string* s) {
        return std::string(reinterpret_cast<const char*>(s->data), s->length);
    };
    ASSERT_NE(command_line_string(), nullptr);
    // The program name is left out and the arguments are joined by one space.
    EXPECT_EQ(text(command_line_string()), "one two " + marker);
    EXPECT_FALSE(command_line_string()->is_temporary);
    EXPECT_NE(static_cast<const void*>(command_line_string()->data),
              static_cast<const void*>(command_line().data()));
    // The check drops the marker argument and the space before it, and the existing string has to
    // show the shorter text.
    chain_handover_check();
    EXPECT_EQ(text(command_line_string()), "one two");
    ASSERT_NE(start_directory_string(), nullptr);
    EXPECT_EQ(text(start_directory_string()), start_directory());
    EXPECT_EQ(text(current_directory_string()), current_directory());
}
