// Tests of the platform layer: sleeps, the clock, threads, directories, extended precision and message
// boxes where none can be shown.
#include "platform/message_box.h"
#include "platform/precision.h"
#include "platform/process.h"
#include "platform/sleep.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <string>

using namespace zantrel;

namespace {
std::atomic<int> thread_ran{0};
}

TEST(platform, a_started_thread_runs_its_body) {
    thread_ran.store(0);
    ASSERT_TRUE(platform::start_thread([] { thread_ran.store(1); }));
    for (int i = 0; i < 200 && thread_ran.load() == 0; ++i)
        platform::sleep_ms(5);
    EXPECT_EQ(thread_ran.load(), 1);
}

TEST(platform, sleeping_zero_only_yields_and_sleeping_n_lasts_n_milliseconds) {
    const double a = platform::monotonic_ms();
    platform::sleep_ms(0);
    const double b = platform::monotonic_ms();
    platform::sleep_ms(20);
    const double c = platform::monotonic_ms();
    EXPECT_LT(b - a, 100.0); // a yield; on a loaded machine the slice may go to another thread
    EXPECT_GE(c - b, 19.9);
    EXPECT_LT(c - b, 500.0);
}

TEST(platform, the_elapsed_clock_starts_near_zero_and_only_grows) {
    const int64_t first = platform::elapsed_ms();
    EXPECT_GE(first, 0);
    EXPECT_LE(first, platform::elapsed_ms());
}

TEST(platform, the_working_directory_can_be_read_and_changed) {
    std::string before;
    ASSERT_TRUE(platform::working_directory(before));
    ASSERT_TRUE(platform::change_directory("/"));
    std::string now;
    ASSERT_TRUE(platform::working_directory(now));
    EXPECT_EQ(now, "/");
    EXPECT_FALSE(platform::change_directory("/no/such/folder/anywhere"));
    ASSERT_TRUE(platform::change_directory(before));
    EXPECT_FALSE(platform::executable_path().empty());
}

TEST(platform, extended_precision_has_a_64_bit_mantissa_and_rounds_to_nearest) {
    platform::set_extended_precision();
    EXPECT_EQ(platform::x87_control_word() & 0x0F00u, 0x0300u);
    EXPECT_EQ(platform::x87_control_word() & 0x3Fu, 0x3Fu);
    EXPECT_EQ(LDBL_MANT_DIG, 64);
    // 1 + 2^-60 survives in extended precision but not in double.
    volatile platform::extended one = 1.0L;
    volatile platform::extended tiny = 0x1p-60L;
    EXPECT_NE(one + tiny, one);
}

TEST(platform, a_message_box_that_cannot_be_shown_answers_zero) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(platform::show_system_message_box("text", "caption", platform::box_yes_no), 0);
    setenv("DISPLAY", ":9999", 1); // no server listens there
    EXPECT_EQ(platform::show_system_message_box("text", "caption", platform::box_ok), 0);
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
