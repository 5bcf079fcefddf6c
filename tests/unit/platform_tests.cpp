// Tests of the platform layer that hold on every system: sleeps, the clocks, threads, directories,
// extended precision and the process's single end. Each backend's own tests are in <system>_platform_tests.
#include "platform/aligned_memory.h"
#include "platform/flag_peek.h"
#include "platform/message_box.h"
#include "platform/precision.h"
#include "platform/process.h"
#include "platform/sleep.h"
#include "platform/thread_cpu_time.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cfloat>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cstdlib>

using namespace zantrel;

namespace {
std::atomic<int> thread_ran{0};
}

TEST(platform, a_loop_that_only_peeks_at_a_flag_sees_another_thread_raise_it) {
    // A look the compiler could keep in a register, or hoist out of a loop with nothing else in it, would
    // never see the store: the loop would not end.
    std::atomic<int32_t> flag{0};
    std::thread raiser([&flag] {
        platform::sleep_ms(5);
        flag.store(1);
    });
    while (platform::peek_flag(flag) == 0) {
    }
    raiser.join();
    EXPECT_EQ(platform::peek_flag(flag), 1);
    flag.store(0);
    EXPECT_EQ(platform::peek_flag(flag), 0);
}

TEST(platform, a_started_thread_runs_its_body) {
    thread_ran.store(0);
    ASSERT_TRUE(platform::start_thread([] { thread_ran.store(1); }));
    for (int i = 0; i < 200 && thread_ran.load() == 0; ++i)
        platform::sleep_ms(5);
    EXPECT_EQ(thread_ran.load(), 1);
}

TEST(platform, a_flag_waiter_always_wakes_however_close_the_change_comes_to_its_sleep) {
    // The change lands at every distance from the waiter's check, from before it to long after; a lost
    // wake-up shows as a waiter still asleep a second later. It is woken again then, so that the test
    // counts the losses instead of hanging on the first.
    std::atomic<uint8_t> flags[2] = {0, 0};
    int lost = 0;
    for (int round = 0; round < 3000; ++round) {
        std::atomic<uint8_t>& flag = flags[round % 2];
        flag.store(0);
        std::atomic<uint8_t> woke{0};
        std::thread waiter([&] {
            platform::wait_while_flag_is(flag, 0);
            woke.store(1);
        });
        for (int spin = 0; spin < round % 97 * 300; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        flag.store(1);
        platform::wake_flag_waiters(flag);
        const auto changed = std::chrono::steady_clock::now();
        while (woke.load() == 0 && std::chrono::steady_clock::now() - changed < std::chrono::seconds(1))
            std::this_thread::yield();
        if (woke.load() == 0) ++lost;
        while (woke.load() == 0) {
            platform::wake_flag_waiters(flag);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        waiter.join();
    }
    EXPECT_EQ(lost, 0) << "waiters slept through the change that should have woken them";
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

TEST(platform, a_threads_processor_time_read_from_another_thread_grows_while_it_works_and_not_while_it_waits) {
    std::atomic<uintptr_t> id{0};
    std::atomic<bool> valid{false};
    std::atomic<uint8_t> worked{0};
    std::atomic<uint8_t> release{0};
    std::thread worker([&] {
        const platform::thread_cpu_clock own = platform::this_thread_cpu_clock();
        id.store(own.id);
        valid.store(own.valid);
        // Works until its own clock shows 50 ms, however crowded the machine, then waits to be released.
        while (platform::thread_cpu_ms(own) < 50.0) {
        }
        worked.store(1);
        platform::wake_flag_waiters(worked);
        platform::wait_while_flag_is(release, 0);
    });
    platform::wait_while_flag_is(worked, 0);
    const platform::thread_cpu_clock clock{id.load(), valid.load()};
    ASSERT_TRUE(clock.valid);
    const double used = platform::thread_cpu_ms(clock);
    EXPECT_GE(used, 50.0);
    EXPECT_LT(used, 60000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // it reaches its wait
    const double waiting_from = platform::thread_cpu_ms(clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(platform::thread_cpu_ms(clock) - waiting_from, 1.0) << "a blocked thread used processor time";
    release.store(1);
    platform::wake_flag_waiters(release);
    worker.join();
    EXPECT_LT(platform::thread_cpu_ms(platform::thread_cpu_clock{}), 0.0) << "a clock never taken reads";
}

TEST(platform, the_working_directory_can_be_read_and_changed) {
    std::string before;
    ASSERT_TRUE(platform::working_directory(before));
    // The executable's own folder, written the system's way, is a directory every system can enter.
    const std::string program = platform::executable_path();
    ASSERT_FALSE(program.empty());
    const std::string folder = program.substr(0, program.find_last_of("/\\"));
    ASSERT_TRUE(platform::change_directory(folder));
    std::string now;
    ASSERT_TRUE(platform::working_directory(now));
    EXPECT_EQ(now, folder);
    EXPECT_FALSE(platform::change_directory(folder + "/no/such/folder/anywhere"));
    ASSERT_TRUE(platform::change_directory(before));
}

TEST(platform, extended_precision_has_a_64_bit_mantissa_and_rounds_to_nearest) {
    platform::set_extended_precision();
    // Where there is an x87 unit (its control word is never 0), it is set so; where there is none, the
    // extended type is the software one.
    if (platform::x87_control_word() != 0) {
        EXPECT_EQ(platform::x87_control_word() & 0x0F00u, 0x0300u);
        EXPECT_EQ(platform::x87_control_word() & 0x3Fu, 0x3Fu);
    }
    // 1 + 2^-63 survives in extended precision but not in double; 1 + 2^-64 is a tie, to the even 1.
    volatile double one = 1.0, tiny = 0x1p-63;
    const platform::extended sum = platform::extended(one) + platform::extended(tiny);
    EXPECT_NE(sum, platform::extended(one));
    EXPECT_EQ(sum - platform::extended(one), platform::extended(tiny));
    EXPECT_EQ(platform::extended(one) + platform::extended(tiny) * 0.5, platform::extended(one));
}

TEST(platform, threads_that_end_the_process_at_once_end_it_once_with_one_line) {
    // Eight threads race for the end, each with its own code and line: one of them ends the process with
    // both of its own, and no other line gets out.
    EXPECT_EXIT(
        {
            // Where the line is also shown in a box, the box is answered at once.
            platform::set_message_box_backend([](const std::string&, const std::string&, uint32_t) {
                return platform::answer_ok;
            });
            static std::atomic<bool> go{false};
            for (int i = 0; i < 8; ++i)
                platform::start_thread([] {
                    while (!go.load()) {
                    }
                    platform::end_process(3, "zantrel: ended\n");
                });
            for (int i = 0; i < 8; ++i)
                platform::start_thread([] {
                    while (!go.load()) {
                    }
                    platform::end_process(3, "zantrel: ended too\n");
                });
            go.store(true);
            for (;;)
                platform::sleep_ms(100);
        },
        // One line, either of the two, and no other (in the simple expressions every GoogleTest reads).
        ::testing::ExitedWithCode(3), "^zantrel: ended ?t?o?o?\n$");
}

TEST(platform, aligned_blocks_start_on_a_line_come_zeroed_and_keep_their_neighbours_whole) {
    // Sizes around a line and a page, and large enough for the system to map them afresh. Each block is
    // filled to its last byte while the others live: a block that overlapped another, or an offset kept
    // inside the block, would show as a changed byte in a neighbour or a crash on the free.
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 640, 4095, 4096, 128000, 1 << 20, (4 << 20) + 17};
    for (int round = 0; round < 3; ++round) {
        std::vector<unsigned char*> blocks;
        for (std::size_t bytes : sizes) {
            auto* block = static_cast<unsigned char*>(platform::aligned_zeroed_alloc(bytes, 1));
            ASSERT_NE(block, nullptr) << bytes;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % platform::cache_line_bytes, 0u) << bytes;
            for (std::size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(block[i], 0) << bytes << " bytes, byte " << i << ", round " << round;
            blocks.push_back(block);
        }
        for (std::size_t k = 0; k < blocks.size(); ++k)
            for (std::size_t i = 0; i < sizes[k]; ++i)
                blocks[k][i] = static_cast<unsigned char>(k + 1);
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            for (std::size_t i = 0; i < sizes[k]; ++i)
                ASSERT_EQ(blocks[k][i], k + 1) << sizes[k] << " bytes, byte " << i;
            platform::aligned_free(blocks[k]);
        }
    }
    platform::aligned_free(nullptr);
}

TEST(platform, an_aligned_block_whose_size_does_not_fit_is_refused) {
    struct case_t {
        std::size_t count, size;
    };
    const case_t cases[] = {{SIZE_MAX, 2}, {SIZE_MAX / 2 + 1, 2}, {2, SIZE_MAX}, {SIZE_MAX, 1}, {SIZE_MAX - 8, 1}};
    for (const case_t& c : cases)
        EXPECT_EQ(platform::aligned_zeroed_alloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
}
