// Tests of the platform layer's Win32 backend: what a windowed program without a console does with a line
// for the user, the executable's path, and the system timer's resolution.
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/sleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace zantrel;

TEST(platform, an_end_with_a_line_writes_it_to_standard_error_and_shows_it_in_a_box) {
    EXPECT_EXIT(
        {
            platform::set_message_box_backend([](const std::string& text, const std::string& caption, uint32_t) {
                std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
                std::fflush(stderr);
                return platform::answer_ok;
            });
            platform::end_process(1, "zantrel: the window showed no picture\n");
        },
        ::testing::ExitedWithCode(1), "^zantrel: the window showed no picture\n\\[Zantrel\\] The window showed no picture\n$");
}

TEST(platform, the_executable_path_is_the_full_path_of_the_running_exe) {
    const std::string path = platform::executable_path();
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".exe") << path;
}

TEST(platform, a_one_millisecond_sleep_lasts_about_a_millisecond_not_a_default_timer_period) {
    // With the default 15.6 ms system timer, 50 sleeps of 1 ms would take about 780 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i)
        platform::sleep_ms(1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 300.0);
}
