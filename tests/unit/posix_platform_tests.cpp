// Tests of the platform layer's POSIX backend: the termination signals and broken pipes it arms.
#include "platform/process.h"
#include "platform/sleep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

using namespace zantrel;

TEST(platform, a_termination_signal_ends_the_process_with_that_signal_once_the_single_end_is_in_place) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        EXPECT_EXIT(
            {
                platform::end_on_termination_signals();
                // A core file is no part of the test.
                struct rlimit no_core {};
                setrlimit(RLIMIT_CORE, &no_core);
                kill(getpid(), signal_number);
                for (;;)
                    platform::sleep_ms(100);
            },
            ::testing::KilledBySignal(signal_number), "");
    }
}

TEST(platform, a_write_to_a_closed_pipe_fails_with_epipe_instead_of_ending_the_process) {
    // What a write to a killed X server's socket meets: the process must live to report the loss.
    EXPECT_EXIT(
        {
            platform::report_broken_pipes();
            int ends[2];
            if (pipe(ends) != 0) std::_Exit(9);
            close(ends[0]);
            const ssize_t written = write(ends[1], "x", 1);
            std::_Exit(written == -1 && errno == EPIPE ? 5 : 8);
        },
        ::testing::ExitedWithCode(5), "");
}
