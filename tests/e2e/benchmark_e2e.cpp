// The benchmark as a user meets it: the real zantrel in a real window, driven with real X key events.
// Each full run takes several seconds (the measurement itself), so the checks are combined into few runs.
// Without an X display the tests that need one are skipped.
#include "benchmark_endings.h"
#include "benchmark_screen.h"
#include "probe.h"
#include "process.h"
#include "program_hold.h"
#include "screen_text.h"
#include "suite_helpers.h"
#include "surfaces/fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zantrel::e2e;
using namespace zantrel::probe;

namespace {

const std::string program = std::string(ZANTREL_BINARY_DIR) + "/zantrel";
constexpr int measurement_limit_ms = scaled_ms(60000); // generous: the measurement takes a few seconds

// One run of the benchmark: started, its window found and focused. A held run's measurement is held
// from the start (see program_hold), so that it lasts as long as the test needs on any machine.
struct run {
    display d;
    child_process child;
    window_id window = 0;
    std::optional<program_hold> hold;

    explicit run(bool held = false) {
        child = spawn(program);
        EXPECT_GT(child.pid, 0);
        if (held) hold.emplace(child.pid, scaled_ms(20000));
        const auto w = find_window(d, title, scaled_ms(20000));
        EXPECT_TRUE(w.has_value()) << "no window titled " << title;
        if (w) window = *w;
        if (window) focus(d, window);
    }
    ~run() { kill_child(child); }

    bool wait_size(int width, int height, int timeout_ms = 5000) {
        return wait_client_size(d, window, width, height, timeout_ms);
    }
    // Why the measurement could not be held; empty when it is.
    std::string unheld() const { return !hold ? "not asked to" : hold->held() ? "" : hold->failure(); }
    // Waits until the screen shows that the program measures, held.
    bool wait_measuring() {
        return !wait_steady_text(d, window, measuring_shown, measurement_limit_ms).empty() &&
               unheld().empty();
    }
    // Performs `action` and waits for the exit (see end_after, which lets a held measurement go).
    program_end end_by(const std::function<void()>& action) {
        return end_after(child, hold ? &*hold : nullptr, action, scaled_ms(5000));
    }
    bool still_running(int for_ms) { return !wait_exit(child, for_ms).has_value(); }
};

// Share of one core the whole process used over the next ms milliseconds, from the kernel's count of its
// user and system time; negative when the process is gone.
double core_share(pid_t pid, int ms) {
    const auto ticks = [pid]() -> long long {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stoll(field);
            if (i == 15) system = std::stoll(field);
        }
        return user + system;
    };
    const long long before = ticks();
    const double start = now_ms();
    usleep(ms * 1000);
    const long long after = ticks();
    if (before < 0 || after < 0) return -1;
    return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / ((now_ms() - start) / 1000.0);
}

// Added to each limit on an end: every step from the key or close to the reaped exit (the server, the
// window thread, the program's next look, the test's own turn) waits for the processor on a crowded
// machine, where single ends have been seen to take two seconds.
constexpr double crowded_machine_ms = 3000.0;

void expect_prompt_exit(const program_end& ended, double limit_ms, const char* how) {
    ASSERT_TRUE(ended.code.has_value()) << how << ": the program did not end";
    EXPECT_EQ(*ended.code, 0) << how;
    EXPECT_LT(ended.took_ms, (limit_ms + crowded_machine_ms) * time_scale) << how;
    std::printf("%s: exit code %d after %.0f ms\n", how, *ended.code, ended.took_ms);
}

} // namespace

TEST(benchmark_e2e, screen_text_reads_the_runtimes_own_glyphs) {
    for (const int height : {8, 16}) {
        const std::string line = "Result:  2.417582 [x]";
        rgb_picture p;
        p.width = 640;
        p.height = 25 * height;
        p.pixels.assign(p.width * p.height, 0x0000AA);
        for (size_t c = 0; c < line.size(); ++c) {
            const uint8_t* g = height == 8 ? zantrel::stored_glyphs_8x8 + line[c] * 64
                                           : zantrel::stored_glyphs_8x16 + line[c] * 128;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < 8; ++x)
                    if (g[y * 8 + x]) p.pixels[(4 * height + y) * p.width + c * 8 + x] = 0xAAAAAA;
        }
        const auto rows = screen_text(p);
        ASSERT_EQ(rows.size(), 25u);
        EXPECT_EQ(trim_right(rows[4]), line) << height;
        EXPECT_EQ(trim_right(rows[0]), "") << height;
    }
}

TEST(benchmark_e2e, full_run_reads_a_key_typed_while_measuring_and_cycles_full_screen_at_the_prompt) {
    if (!display().connected()) GTEST_SKIP() << "no X display";
    run r(true);
    ASSERT_NE(r.window, 0u);
    if (!r.unheld().empty())
        GTEST_SKIP() << "the key cannot be made sure to fall into the measurement: " << r.unheld();
    EXPECT_TRUE(r.wait_size(640, 200)) << "the window did not take the 640 x 200 screen's size";
    // The banner comes right after the measurement's start; held, the measurement goes on until the key
    // is in.
    ASSERT_TRUE(r.wait_measuring()) << "the measurement did not start";
    EXPECT_TRUE(key_tap(r.d, "a"));
    usleep(useconds_t(window_thread_lag_ms() * 1000));
    r.hold->release();

    // The queued key answers statement 18 at once, so the prompt follows the result without another key.
    const auto rows = wait_steady_text(r.d, r.window, prompt_shown, measurement_limit_ms);
    ASSERT_FALSE(rows.empty()) << "the prompt never appeared";
    expect_result_screen(rows, true);
    std::printf("printed result: %s\n", rows[4].c_str());
    EXPECT_TRUE(r.still_running(400)) << "the prompt must wait for a new key";

    // Alt+Enter: full screen, then four more presses through the other full-screen states back to the window.
    ASSERT_TRUE(key_press(r.d, "Alt_L"));
    key_tap(r.d, "Return");
    const double deadline = now_ms() + scaled_ms(3000);
    size full = client_size(r.d, r.window);
    while (full.width == 640 && now_ms() < deadline) {
        usleep(20000);
        full = client_size(r.d, r.window);
    }
    EXPECT_GT(full.width, 640) << "Alt+Enter did not go full screen";
    for (int i = 0; i < 4; ++i) {
        usleep(150000);
        key_tap(r.d, "Return");
    }
    key_release(r.d, "Alt_L");
    const auto back = wait_steady_text(r.d, r.window, prompt_shown, scaled_ms(3000));
    const size after = client_size(r.d, r.window);
    EXPECT_EQ(after.width, 640);
    EXPECT_EQ(after.height, 200);
    ASSERT_FALSE(back.empty()) << "the prompt is not shown after five Alt+Enter presses";
    expect_result_screen(back, true);
    EXPECT_TRUE(r.still_running(200)) << "Alt+Enter must not answer the prompt";

    focus(r.d, r.window);
    expect_prompt_exit(r.end_by([&] { key_tap(r.d, "space"); }), 1000, "key at the prompt");
}

TEST(benchmark_e2e, pause_holds_the_measurement_and_control_break_ends_the_program_at_the_prompt) {
    if (!display().connected()) GTEST_SKIP() << "no X display";
    // The measurement lasts a tenth of a second or less on an idle machine, less than the banner takes to
    // reach the screen and a key to come back, so it is held from the start until the Pause is in. The
    // Pause goes once the banner shows, which the program prints right after the measurement's start
    // (statement 5); the title comes earlier, before the screen is even set up. A Pause the window thread
    // takes only after the hold is let go may still miss the measurement on a crowded machine and give a
    // time shorter than the pause; such a run is repeated. A pause that does not hold the program fails
    // every attempt.
    for (int attempt = 1;; ++attempt) {
        run r(true);
        ASSERT_NE(r.window, 0u);
        if (!r.unheld().empty())
            GTEST_SKIP() << "the Pause cannot be made sure to fall into the measurement: " << r.unheld();
        ASSERT_TRUE(r.wait_measuring()) << "the measurement did not start";
        const double paused_at = now_ms();
        ASSERT_TRUE(key_tap(r.d, "Pause"));
        usleep(useconds_t(window_thread_lag_ms() * 1000));
        r.hold->release();
        usleep(1500000);
        ASSERT_TRUE(key_tap(r.d, "space")); // resumes, and is used up
        const double pause_ms = now_ms() - paused_at;

        const auto rows = wait_steady_text(r.d, r.window, result_shown, measurement_limit_ms);
        ASSERT_FALSE(rows.empty()) << "no result";
        const double seconds = printed_seconds(rows[4]);
        std::printf("attempt %d: printed result with a %.0f ms pause: %s\n", attempt, pause_ms,
                    rows[4].c_str());
        const bool included = seconds >= pause_ms / 1000.0 - 0.2;
        if (!included && attempt < 3) continue;
        EXPECT_TRUE(included) << "the printed time must include the pause";
        expect_result_screen(rows, false);
        EXPECT_TRUE(r.still_running(500)) << "the key that resumed must not be queued";
        const auto waiting = steady_rows_of(r.d, r.window);
        ASSERT_EQ(waiting.size(), 25u);
        EXPECT_TRUE(waiting[24].empty());

        ASSERT_TRUE(key_tap(r.d, "b"));
        const auto prompted = wait_steady_text(r.d, r.window, prompt_shown, scaled_ms(3000));
        ASSERT_FALSE(prompted.empty()) << "a key did not bring the prompt";
        expect_result_screen(prompted, true);
        EXPECT_TRUE(r.still_running(200));

        expect_prompt_exit(r.end_by([&] { perform_end(r.d, r.window, end_way::control_break); }), 300 * 2,
                           "Control+Break at the prompt");
        return;
    }
}

TEST(benchmark_e2e, close_and_alt_f4_end_the_program_at_the_prompt) {
    if (!display().connected()) GTEST_SKIP() << "no X display";
    // Control+Break at the prompt ends the pause's test.
    for (const ending& c : benchmark_endings) {
        if (c.at != end_moment::at_the_prompt || c.by == end_way::control_break) continue;
        run r;
        ASSERT_NE(r.window, 0u);
        ASSERT_TRUE(key_tap(r.d, "a"));
        ASSERT_FALSE(wait_steady_text(r.d, r.window, prompt_shown, measurement_limit_ms).empty());
        expect_prompt_exit(r.end_by([&] { perform_end(r.d, r.window, c.by); }), 300 * 2, c.story);
    }
}

TEST(benchmark_e2e, close_control_break_and_alt_f4_end_the_measurement) {
    if (!display().connected()) GTEST_SKIP() << "no X display";
    for (const ending& c : benchmark_endings) {
        if (c.at != end_moment::measuring) continue;
        run r(true);
        ASSERT_NE(r.window, 0u);
        if (!r.unheld().empty())
            GTEST_SKIP() << "the end cannot be made sure to fall into the measurement: " << r.unheld();
        ASSERT_TRUE(r.wait_measuring()) << "the measurement did not start";
        expect_prompt_exit(r.end_by([&] { perform_end(r.d, r.window, c.by); }), 300 * 2, c.story);
    }
}

TEST(benchmark_e2e, the_window_opens_untitled_and_the_program_starts_once_it_has_shown_a_frame) {
    display d;
    if (!d.connected()) GTEST_SKIP() << "no X display";
    while (next_mapped_window(d, 0)) {
    }
    watch_new_windows(d);
    child_process child = spawn(program);
    const auto shown = next_mapped_window(d, scaled_ms(20000));
    ASSERT_TRUE(shown.has_value());
    // The window's set-up is finished before statement 1 runs, so it is still untitled when it appears.
    EXPECT_EQ(shown->title, "Untitled");
    EXPECT_TRUE(find_window(d, title, scaled_ms(20000)).has_value()) << "statement 1 never ran";
    kill_child(child);
}

TEST(benchmark_e2e, waiting_for_a_key_at_the_result_while_paused_and_at_the_prompt_keeps_no_core_busy) {
    if (!display().connected()) GTEST_SKIP() << "no X display";
    // A loop that polls for a key without really sleeping keeps a whole core busy; the runtime's waits
    // take a few percent. Generous limits, as the machine may be busy with other work.
    const double limit = time_scale > 1 ? 40.0 : 20.0;
    constexpr int measured_ms = 2000;
    run r;
    ASSERT_NE(r.window, 0u);
    ASSERT_FALSE(wait_steady_text(r.d, r.window, result_shown, measurement_limit_ms).empty());
    usleep(300000);
    const double at_result = core_share(r.child.pid, measured_ms);
    ASSERT_TRUE(key_tap(r.d, "Pause"));
    usleep(300000);
    const double paused = core_share(r.child.pid, measured_ms);
    ASSERT_TRUE(key_tap(r.d, "space")); // resumes, and is used up
    usleep(300000);
    const double answer_started = now_ms();
    ASSERT_TRUE(key_tap(r.d, "b"));
    ASSERT_FALSE(wait_steady_text(r.d, r.window, prompt_shown, scaled_ms(3000)).empty());
    const double answered_ms = now_ms() - answer_started;
    usleep(300000);
    const double at_prompt = core_share(r.child.pid, measured_ms);
    std::printf(
        "share of a core: %.1f%% at the result, %.1f%% paused, %.1f%% at the prompt; a key at the result "
        "brought the prompt on screen after %.0f ms\n",
        at_result, paused, at_prompt, answered_ms);
    EXPECT_GE(at_result, 0.0);
    EXPECT_LT(at_result, limit);
    EXPECT_GE(paused, 0.0);
    EXPECT_LT(paused, limit);
    EXPECT_GE(at_prompt, 0.0);
    EXPECT_LT(at_prompt, limit);
    EXPECT_LT(answered_ms, (1000 + crowded_machine_ms) * time_scale);
    expect_prompt_exit(r.end_by([&] { key_tap(r.d, "space"); }), 1000, "key at the prompt");
}
