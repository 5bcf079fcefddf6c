// Tests of the tick clock and the timer: every worked example and edge case on given millisecond counts.
#include "core/flags.h"
#include "platform/sleep.h"
#include "time/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

using namespace zantrel;

namespace {
constexpr uint32_t at(int h, int m, int s, int ms) {
    return uint32_t(((h * 60 + m) * 60 + s) * 1000 + ms);
}

// Milliseconds since local midnight of the calendar clock, read directly.
uint32_t calendar_ms_of_day() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    std::tm local{};
    return ms_of_day(platform::local_time_of(ms / 1000, local)) + uint32_t(ms % 1000);
}
} // namespace

TEST(time, timer_readings_match_the_worked_examples) {
    struct timer_case {
        uint32_t m;
        double accuracy;
        int32_t given;
        double result;
    };
    const timer_case cases[] = {
        {at(0, 0, 0, 0), 0.0, 0, 0.0},
        {at(0, 0, 0, 27), 0.0, 0, 0.0},
        {at(0, 0, 0, 28), 0.0, 0, 0.054945055395364761},
        {at(12, 30, 0, 0), 0.0, 0, 45000.0},
        {at(12, 30, 0, 123), 0.0, 0, 45000.109375},
        {at(12, 30, 0, 123), 0.001, 1, 45000.123},
        {at(0, 0, 1, 250), 0.5, 1, 1.0},
        {at(0, 0, 1, 750), 0.5, 1, 2.0},
        // Ties go to the even step.
        {250, 0.5, 1, 0.0},
        {750, 0.5, 1, 1.0},
        // The last 27 ms of the day read 86400.
        {86399972, 0.0, 0, 86399.9453125},
        {86399973, 0.0, 0, 86400.0},
        {86399999, 0.0, 0, 86400.0},
        // The accuracy is ignored when not given.
        {at(0, 0, 0, 28), -1.0, 0, 0.054945055395364761},
    };
    for (const auto& c : cases) {
        flags_reset();
        EXPECT_EQ(timer_seconds_at(c.m, c.accuracy, c.given), c.result) << c.m << " " << c.accuracy;
        EXPECT_EQ(pending_error.load(), 0u);
    }
}

TEST(time, the_default_reading_carries_single_precision_only) {
    for (uint32_t m = at(12, 0, 0, 0); m < at(12, 0, 2, 0); m += 7) {
        const double r = timer_seconds_at(m, 0.0, 0);
        EXPECT_EQ(r, double(float(r)));
        // At midday the resolution is 1/256 second.
        EXPECT_EQ(std::fmod(r * 256.0, 1.0), 0.0);
    }
}

TEST(time, a_non_positive_given_accuracy_raises_error_five_once) {
    flags_reset();
    EXPECT_EQ(timer_seconds(0.0, 1), 0.0);
    EXPECT_EQ(pending_error.load(), 5u);
    EXPECT_EQ(event_pending.load(), 1);
    event_pending.store(0);
    // While the error is pending the timer answers 0 and raises nothing more.
    EXPECT_EQ(timer_seconds(0.0, 1), 0.0);
    EXPECT_EQ(timer_seconds(0.0, 0), 0.0);
    EXPECT_EQ(event_pending.load(), 0);
    flags_reset();
    EXPECT_EQ(timer_seconds_at(1000, -2.0, 1), 0.0);
    EXPECT_EQ(pending_error.load(), 5u);
    flags_reset();
    timer_seconds(0.0, 0);
    timer_seconds(-1.0, 0);
    EXPECT_EQ(pending_error.load(), 0u);
}

TEST(time, milliseconds_since_midnight_wrap_at_midnight_and_at_two_to_the_32) {
    struct midnight_case {
        uint32_t tick, sync_tick, sync_ms, expected;
    };
    const midnight_case cases[] = {
        {0, 0, 0, 0},
        {5000, 0, 0, 5000},
        {86400000, 0, 0, 0},
        {1500, 1000, at(12, 0, 0, 0), at(12, 0, 0, 500)},
        {1000 + 999, 1000, at(23, 59, 59, 0), 86399999},
        {1000 + 1000, 1000, at(23, 59, 59, 0), 0},
        {1000 + 1001, 1000, at(23, 59, 59, 0), 1},
        // After 2^32 ms of run time the tick wraps before the midnight modulo: the value jumps.
        {5, 4294967295u - 10, 0, 16},
        {4294967295u, 0, 0, 4294967295u % 86400000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ms_since_midnight_at(c.tick, c.sync_tick, c.sync_ms), c.expected) << c.tick;
}

TEST(time, readings_on_either_side_of_midnight_go_backwards) {
    const double before =
        timer_seconds_at(ms_since_midnight_at(2000, 1000, at(23, 59, 59, 0) + 0) - 1, 0.0, 0);
    const double after = timer_seconds_at(ms_since_midnight_at(2100, 1000, at(23, 59, 59, 0)), 0.0, 0);
    EXPECT_LT(after - before, 0.0);
}

TEST(time, a_second_of_default_readings_need_not_be_a_whole_second) {
    const double a = timer_seconds_at(at(10, 0, 0, 30), 0.0, 0);
    const double b = timer_seconds_at(at(10, 0, 1, 30), 0.0, 0);
    EXPECT_NE(b - a, 1.0);
    EXPECT_NEAR(b - a, 1.0, 1.0 / 18.2 + 1.0 / 256);
}

TEST(time, the_time_of_day_of_the_sync_is_whole_seconds) {
    std::tm t{};
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(ms_of_day(&t), uint32_t((13 * 3600 + 5 * 60 + 9) * 1000));
    EXPECT_EQ(ms_of_day(nullptr), 0u);
}

TEST(time, rounding_to_uint64_is_to_nearest_even_across_the_two_to_the_63_boundary) {
    using ext = platform::extended;
    // Built from exact values, so that they are the same on every system: a decimal fraction as the
    // quotient of two integers is its literal rounded once to extended precision.
    const ext two63 = ext(uint64_t(1) << 63);
    struct round_case {
        ext x;
        uint64_t n;
    };
    const round_case cases[] = {
        {0.0, 0},
        {ext(4914) / 10000, 0},
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {ext(8190022386) / 10000, 819002},
        {ext(uint64_t(1) << 62) + 0.5, 4611686018427387904u},
        {two63 - 1, 9223372036854775807u},
        {two63 - 0.5, 9223372036854775808u},
        {two63 - 1.5, 9223372036854775806u},
        {two63, 9223372036854775808u},
        {two63 + 1, 9223372036854775809u},
        {two63 * 2 - 1, 18446744073709551615u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(round_to_uint64(c.x), c.n) << double(c.x);
}

TEST(time, the_tick_clock_counts_wall_time_while_sleeping) {
    const int64_t before = tick_clock_ms();
    platform::sleep_ms(50);
    const int64_t elapsed = tick_clock_ms() - before;
    EXPECT_GE(elapsed, 49);
    EXPECT_LT(elapsed, 2000);
}

TEST(time, clock_sync_ties_the_timer_to_the_calendar_second_in_progress) {
    for (int run = 0; run < 5; ++run) {
        // Read on the calendar clock the tie itself reads: time() may come from a coarser clock, a tick
        // behind it, and so still name the second before the one the tie saw begin.
        const int64_t before = platform::current_calendar_second().second;
        clock_sync();
        const int64_t after = platform::current_calendar_second().second;
        EXPECT_EQ(clock_sync_ms_value() % 1000, 0u);
        // The tie is to the start of the second clock_sync ran in: at most a second ago. That start is
        // rounded up to a whole millisecond and the tick clock down, so a tick read within the start's own
        // millisecond (one read in a thousand, more under an emulator) is one less than the tie's.
        const int64_t since_sync = int64_t(int32_t(uint32_t(tick_clock_ms()) - clock_sync_tick_value()));
        EXPECT_GE(since_sync, -1);
        EXPECT_LE(since_sync, 1000 + 500); // a loaded machine may pause the test between the reads
        bool matched = false;
        for (int64_t t = before - 1; t <= after; ++t) {
            std::tm local{};
            matched = matched || clock_sync_ms_value() == ms_of_day(platform::local_time_of(t, local));
        }
        EXPECT_TRUE(matched) << clock_sync_ms_value();
        // From then on the timer reads the calendar's time of day, never ahead of it and at most a
        // millisecond behind (both are whole milliseconds). Midnight between the reads is skipped.
        const uint32_t low = calendar_ms_of_day();
        const uint32_t timer = local_ms_since_midnight();
        const uint32_t high = calendar_ms_of_day();
        if (high < low) continue;
        EXPECT_GE(timer + 1, low);
        EXPECT_LE(timer, high);
    }
}

TEST(time, clock_sync_does_not_wait_for_the_next_second) {
    // Five ties that each waited for a new second would take at least four seconds.
    const int64_t start = tick_clock_ms();
    for (int run = 0; run < 5; ++run)
        clock_sync();
    EXPECT_LT(tick_clock_ms() - start, 3000);
}
