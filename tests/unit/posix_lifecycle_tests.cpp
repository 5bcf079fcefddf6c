// The lifecycle's threads as the Linux kernel counts their wake-ups (/proc), which no other system shows.
#include "core/flags.h"
#include "core/traps.h"
#include "lifecycle/housekeeping.h"
#include "platform/sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace zantrel;

namespace {
// Times the thread with that id has given up the processor of its own accord (each sleep, each wait).
long voluntary_switches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}
} // namespace

TEST(startup, the_timer_thread_sleeps_while_no_timer_trap_is_on_and_ends_once_the_shutdown_has_started) {
    flags_reset();
    traps_init();
    ASSERT_FALSE(timer_traps_armed());
    std::atomic<pid_t> timer_tid{0};
    std::thread timer([&] {
        timer_tid.store(gettid());
        timer_thread_main();
    });
    while (timer_tid.load() == 0)
        platform::sleep_ms(1);
    platform::sleep_ms(20);
    const long before = voluntary_switches(timer_tid.load());
    platform::sleep_ms(200);
    const long after = voluntary_switches(timer_tid.load());
    ASSERT_GE(before, 0);
    // A thread waking every millisecond would have given up the processor about 200 times.
    EXPECT_LT(after - before, 10);
    EXPECT_EQ(threads_stopped.load(), 0);
    raise_shutdown_started();
    timer.join();
    EXPECT_EQ(threads_stopped.load(), 2);
    flags_reset();
}
