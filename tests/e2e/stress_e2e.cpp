// Stress runs of the real benchmark in a real window: close requests at random moments of its life, key
// storms and window-resize storms while it measures. Every random choice comes from one fixed seed, and a
// failing run prints the seed, the run and the moment, so it can be replayed.
#include "benchmark_screen.h"
#include "probe.h"
#include "process.h"
#include "program_hold.h"
#include "screen_text.h"
#include "suite_helpers.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zantrel::e2e;
using namespace zantrel::probe;

namespace {

const std::string program = std::string(ZANTREL_BINARY_DIR) + "/zantrel";
constexpr uint32_t stress_seed = 20261213;
// From the close request to the reaped exit; sanitized builds are given their usual stretch. The time
// includes the test's own turns on the processor, which a crowded machine holds back now and then for
// a second or two (1.8 s seen with every core running two other busy processes), so single closes get
// a generous limit, and the promptness shows in the median (about 45 ms idle, 60 ms so crowded).
constexpr double close_limit_ms = 4000.0 * time_scale;
constexpr double close_median_limit_ms = 150.0 * time_scale;
// From a key at the closing prompt to the reaped exit: the program looks for the key every 100 ms, and
// on a crowded machine every step on the key's way waits for the processor (two seconds have been seen).
constexpr double prompt_exit_limit_ms = 4000.0 * time_scale;
constexpr int window_timeout_ms = scaled_ms(20000);      // start-up waits up to a second for the clock
constexpr int measurement_timeout_ms = scaled_ms(20000); // under a second on a plain build
// Under the thread checker one run takes half a minute; there the storms keep every kind of case but
// run fewer of each, so that the whole suite still fits in a CI run.
constexpr int runs_of(int plain, int under_thread_checker) {
    return time_scale >= 10 ? under_thread_checker : plain;
}

void pause_ms(double ms) {
    if (ms > 0) usleep(useconds_t(ms * 1000.0));
}

int uniform(std::mt19937& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// The parent pid of a process from /proc, or -1 when it is gone (the name may hold spaces and brackets).
pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// Every process whose parent is this test. The test is a child subreaper, so whatever the program left
// behind (a message-box helper, say) is handed to the test when the program ends and shows up here.
std::vector<pid_t> children_of_test() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid > 0 && parent_of(pid) == getpid()) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// Ends and reaps what a failing run left behind, so later runs start clean.
void reap_leftovers(const std::vector<pid_t>& leftovers) {
    for (const pid_t pid : leftovers) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of the benchmark, from the spawn to the reaped exit; killed if the test leaves it running.
struct benchmark_run {
    display& d;
    child_process child;
    window_id window = 0;
    double spawned_at = 0;
    double shown_at = 0;
    std::optional<int> exit_code;
    std::optional<program_hold> hold;

    explicit benchmark_run(display& probe_display) : d(probe_display) {
        while (next_mapped_window(d, 0)) {
        }
        watch_new_windows(d);
        spawned_at = now_ms();
        child = spawn(program);
    }
    ~benchmark_run() {
        kill_child(child);
        std::remove(child.stderr_path.c_str());
    }

    // Holds the measurement from the program's start, so that it lasts as long as the test needs on any
    // machine (see program_hold); why it cannot be held, or nothing.
    std::string hold_measurement() {
        hold.emplace(child.pid, window_timeout_ms);
        return hold->held() ? "" : hold->failure();
    }
    void release_measurement() {
        if (hold) hold->release();
    }

    // Waits for the program's window to be shown and gives it the keyboard.
    bool wait_shown(int timeout_ms = window_timeout_ms) {
        const double deadline = now_ms() + timeout_ms;
        while (now_ms() < deadline) {
            const auto shown = next_mapped_window(d, int(deadline - now_ms()) + 1);
            if (!shown) break;
            if (shown->title != title && shown->title != "Untitled") continue;
            shown_at = now_ms();
            window = shown->id;
            // Placed on the screen at once, so reading its pixels later need not move it.
            move_window(d, window, 0, 0);
            focus(d, window);
            return true;
        }
        return false;
    }
    bool wait_size(int width, int height, int timeout_ms) {
        return wait_client_size(d, window, width, height, timeout_ms);
    }
    // The exit code once the program has ended within timeout_ms (kept once it has been reaped).
    std::optional<int> wait_end(int timeout_ms) {
        if (!exit_code) exit_code = wait_exit(child, timeout_ms);
        return exit_code;
    }
    bool running_for(int ms) { return !wait_end(ms).has_value(); }
    // Polls the window's text until `ready` accepts a 25-row screen; empty after the timeout or once
    // the program has ended.
    std::vector<std::string> wait_for(const std::function<bool(const std::vector<std::string>&)>& ready,
                                      int timeout_ms) {
        const double deadline = now_ms() + timeout_ms;
        for (;;) {
            const auto rows = steady_rows_of(d, window);
            if (rows.size() == 25 && ready(rows)) return rows;
            if (now_ms() > deadline || !running_for(0)) return {};
            pause_ms(15);
        }
    }
    double since_spawn() const { return now_ms() - spawned_at; }
};

// Presses a key at the result's key wait or the prompt and expects the program to answer as designed.
void expect_prompt_then_exit(benchmark_run& run, bool prompt_without_key) {
    if (!prompt_without_key) {
        ASSERT_TRUE(run.running_for(300)) << "the program ended without a key after the result";
        EXPECT_FALSE(prompt_shown(steady_rows_of(run.d, run.window))) << "the prompt came without a key";
        focus(run.d, run.window);
        ASSERT_TRUE(key_tap(run.d, "k"));
    }
    const auto rows = run.wait_for(prompt_shown, scaled_ms(5000));
    ASSERT_FALSE(rows.empty()) << "the closing prompt did not appear";
    EXPECT_EQ(rows[0], banner);
    EXPECT_TRUE(result_shown(rows)) << rows[4];
    ASSERT_TRUE(run.running_for(300)) << "keys typed before the prompt must not answer it";
    focus(run.d, run.window);
    const double sent = now_ms();
    ASSERT_TRUE(key_tap(run.d, "space"));
    const auto code = run.wait_end(scaled_ms(5000));
    ASSERT_TRUE(code.has_value()) << "a key at the prompt did not end the program";
    EXPECT_EQ(*code, 0);
    const double took = now_ms() - sent;
    std::printf("a key at the prompt ended the program after %.0f ms\n", took);
    EXPECT_LT(took, prompt_exit_limit_ms) << "a key at the prompt must end the program";
}

class stress : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Orphans of the benchmark come to the test, where a leftover process can be seen.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void SetUp() override {
        if (!probe_display.connected()) GTEST_SKIP() << "no X display";
    }
    display probe_display;
};

enum class moment { start_up, measuring, result_key_wait, prompt };
const char* moment_name(moment m) {
    switch (m) {
    case moment::start_up:
        return "start-up";
    case moment::measuring:
        return "measuring";
    case moment::result_key_wait:
        return "key wait after the result";
    case moment::prompt:
        return "closing prompt";
    }
    return "?";
}

} // namespace

TEST_F(stress, close_requests_at_random_moments_end_the_program_promptly) {
    std::mt19937 rng(stress_seed);
    std::vector<double> close_times;
    constexpr int runs = runs_of(30, 4); // at least one per moment
    for (int i = 0; i < runs; ++i) {
        const moment at = moment(i % 4);
        std::ostringstream story;
        story << "seed " << stress_seed << ", run " << i << ", close during " << moment_name(at);
        benchmark_run run(probe_display);
        ASSERT_GT(run.child.pid, 0) << story.str();
        const pid_t pid = run.child.pid;

        switch (at) {
        case moment::start_up: {
            // A request before the window exists has nowhere to go: it is sent as soon as the window is.
            const int before = uniform(rng, 0, 1000);
            pause_ms(before - run.since_spawn());
            const bool shown_already = run.wait_shown(0);
            if (!shown_already) {
                ASSERT_TRUE(run.wait_shown()) << story.str() << ": no window";
            }
            const int after = uniform(rng, 0, 30);
            pause_ms(after);
            story << " (planned " << before << " ms after the spawn; window shown "
                  << run.shown_at - run.spawned_at << " ms after the spawn; sent " << after
                  << " ms after the window" << (shown_already ? ", which was already there" : "") << ")";
            break;
        }
        case moment::measuring: {
            // Held from the start, the measurement is still on when the close comes, on any machine; the
            // end of the process lets the held thread go at once, so the close is timed as unheld.
            const std::string unheld = run.hold_measurement();
            ASSERT_TRUE(run.wait_shown()) << story.str() << ": no window";
            if (unheld.empty()) {
                ASSERT_FALSE(run.wait_for(measuring_shown, measurement_timeout_ms).empty())
                    << story.str() << ": the measurement did not start";
            }
            const int after = uniform(rng, 0, 250);
            pause_ms(after);
            // One read: it only tells the story, and a second a frame later would move the server's end.
            const bool over = result_shown(screen_text(read_pixels(run.d, run.window)));
            story << " (" << after << " ms after "
                  << (unheld.empty() ? "the measurement was seen, held"
                                     : "the window was shown, unheld: " + unheld)
                  << "; " << (over ? "the result already on screen" : "no result yet") << ")";
            break;
        }
        case moment::result_key_wait:
        case moment::prompt: {
            ASSERT_TRUE(run.wait_shown()) << story.str() << ": no window";
            ASSERT_FALSE(run.wait_for(result_shown, measurement_timeout_ms).empty())
                << story.str() << ": no result";
            if (at == moment::prompt) {
                focus(run.d, run.window);
                ASSERT_TRUE(key_tap(run.d, "k"));
                ASSERT_FALSE(run.wait_for(prompt_shown, scaled_ms(5000)).empty())
                    << story.str() << ": no prompt";
            }
            const int after = uniform(rng, 0, 400);
            pause_ms(after);
            story << " (" << after << " ms after it was seen)";
            break;
        }
        }

        double sent = now_ms();
        request_close(run.d, run.window);
        // A held measurement stays held for as long as the window thread may take to see the close. The
        // end waits for the program thread's next statement end, which the hold slows, so the close is
        // timed from the release.
        if (run.hold && run.hold->held() && !run.wait_end(int(window_thread_lag_ms())).has_value()) {
            story << ", let go " << now_ms() - sent << " ms after the close";
            run.release_measurement();
            sent = now_ms();
        }
        const auto code = run.wait_end(scaled_ms(5000));
        const double took = now_ms() - sent;
        std::printf("%s: exit %d after %.1f ms\n", story.str().c_str(), code ? *code : -1, took);
        ASSERT_TRUE(code.has_value()) << story.str() << ": the program did not end";
        EXPECT_EQ(*code, 0) << story.str();
        EXPECT_LT(took, close_limit_ms) << story.str();
        close_times.push_back(took);
        run.release_measurement();

        // Nothing may outlive the program: it is reaped, and no process it started is left, neither in its
        // process group nor handed to the test as an orphan.
        EXPECT_FALSE(std::ifstream("/proc/" + std::to_string(pid) + "/stat").good()) << story.str();
        EXPECT_FALSE(group_alive(run.child)) << story.str();
        pause_ms(20);
        const auto leftovers = children_of_test();
        EXPECT_TRUE(leftovers.empty()) << story.str() << ": " << leftovers.size() << " processes left";
        reap_leftovers(leftovers);
        if (HasFatalFailure()) return;
    }
    std::printf("close request to exit over %zu runs: median %.1f ms, max %.1f ms\n", close_times.size(),
                median(close_times), *std::max_element(close_times.begin(), close_times.end()));
    EXPECT_LT(median(close_times), close_median_limit_ms);
}

namespace {

const std::vector<std::string> modifier_keys = {"Shift_L",   "Shift_R", "Control_L",
                                                "Control_R", "Alt_L",   "Alt_R"};

std::string random_letter(std::mt19937& rng) {
    return std::string(1, char('a' + uniform(rng, 0, 25)));
}

// One step of a key storm: the keys held (in order), the key typed with them, then a gap. A burst holds
// the key with a fast auto-repeat for hold_ms.
struct storm_step {
    std::vector<std::string> held;
    std::string key;
    int hold_ms = 0;
    int gap_ms = 0;
};

std::string describe(const std::vector<storm_step>& storm) {
    std::ostringstream text;
    for (const auto& step : storm) {
        for (const auto& h : step.held)
            text << h << "+";
        text << step.key;
        if (step.hold_ms) text << "(repeat " << step.hold_ms << " ms)";
        if (step.gap_ms) text << " ." << step.gap_ms;
        text << " ";
    }
    return text.str();
}

// A random storm of `steps` steps: letters, modifiers alone and in chords, Insert, Pause followed by a key,
// Alt+Enter, one auto-repeat burst longer than the key queue. Never Control+Break, Alt+F4 or the lock
// keys. It types at least one letter, and presses Alt+Enter a multiple of five times in all, which
// brings the window back from full screen.
std::vector<storm_step> plan_key_storm(std::mt19937& rng, int steps) {
    std::vector<storm_step> storm;
    storm.push_back({{}, random_letter(rng), 0, 0});
    bool burst_planned = false;
    int alt_enters = 0;
    for (int i = 0; i < steps; ++i) {
        const int kind = uniform(rng, 0, 7);
        storm_step step;
        if (kind == 0) {
            step.key = random_letter(rng);
        } else if (kind == 1) {
            step.key = modifier_keys[uniform(rng, 0, 5)];
        } else if (kind == 2) {
            step.held = {modifier_keys[uniform(rng, 0, 5)]};
            const std::string& second = modifier_keys[uniform(rng, 0, 5)];
            if (uniform(rng, 0, 1) && second.substr(0, 3) != step.held[0].substr(0, 3))
                step.held.push_back(second);
            step.key = random_letter(rng);
        } else if (kind == 3) {
            if (uniform(rng, 0, 1)) step.held = {"Shift_L"};
            step.key = "Insert";
        } else if (kind == 4) {
            storm.push_back({{}, "Pause", 0, uniform(rng, 0, 25)});
            step.key = uniform(rng, 0, 3) ? random_letter(rng) : modifier_keys[uniform(rng, 0, 5)];
        } else if (kind == 5) {
            step.held = {uniform(rng, 0, 1) ? "Alt_L" : "Alt_R"};
            step.key = "Return";
            ++alt_enters;
        } else if (kind == 6 && !burst_planned) {
            // About twenty key-downs, more than the 15 keys the queue holds.
            burst_planned = true;
            step.key = random_letter(rng);
            step.hold_ms = uniform(rng, 45, 55);
        } else {
            step.key = random_letter(rng);
        }
        step.gap_ms = uniform(rng, 0, 8);
        storm.push_back(step);
    }
    for (; alt_enters % 5 != 0; ++alt_enters)
        storm.push_back({{"Alt_L"}, "Return", 0, 0});
    return storm;
}

void send_key_storm(display& d, const std::vector<storm_step>& storm) {
    for (const auto& step : storm) {
        if (step.hold_ms) {
            key_auto_repeat(d, step.key, step.hold_ms);
        } else {
            key_chord(d, step.held, step.key);
        }
        pause_ms(step.gap_ms);
    }
}

} // namespace

TEST_F(stress, key_storms_while_measuring_leave_the_result_and_the_two_key_waits_intact) {
    std::mt19937 rng(stress_seed + 1);
    constexpr int wanted = runs_of(20, 2);
    // The measurement is held through each storm, so a storm misses it only when the window thread lags
    // further behind the keys than the margin below, on a crowded machine; such a storm is repeated.
    constexpr int attempts_allowed = 2 * wanted;
    int landed = 0;
    int attempt = 0;
    for (; landed < wanted && attempt < attempts_allowed; ++attempt) {
        std::ostringstream story;
        story << "seed " << stress_seed + 1 << ", storm run " << attempt;
        benchmark_run run(probe_display);
        ASSERT_GT(run.child.pid, 0);
        // The program thread waits for the window when it is held, so the hold costs the start nothing.
        if (const std::string why = run.hold_measurement(); !why.empty())
            GTEST_SKIP() << "a storm cannot be made sure to fall into the measurement: " << why;
        ASSERT_TRUE(run.wait_shown()) << story.str() << ": no window";
        // The banner is printed right after the measurement's start.
        ASSERT_FALSE(run.wait_for(measuring_shown, measurement_timeout_ms).empty())
            << story.str() << ": the measurement did not start";
        const double measuring_seen = now_ms();
        const int delay = uniform(rng, 0, 15);
        const auto storm = plan_key_storm(rng, uniform(rng, 3, 8));
        pause_ms(delay);
        const double storm_start = now_ms();
        send_key_storm(run.d, storm);
        const double storm_end = now_ms();
        story << ", storm " << delay << " ms after the measurement was seen, for " << storm_end - storm_start
              << " ms: " << describe(storm);
        SCOPED_TRACE(story.str());

        // The storm counts only when every key was in well before the result: the screen (readable again
        // once the window is back from full screen) must still show no result a good while after the last
        // key, longer than the window thread may lag behind the keys and a frame behind the program.
        bool in_time = false;
        const double margin = window_thread_lag_ms();
        for (;;) {
            const auto rows = steady_rows_of(run.d, run.window);
            const bool readable = rows.size() == 25 && rows[0] == banner;
            if (readable && result_shown(rows)) break;
            // A row 4 being drawn may be the result arriving.
            if (readable && rows[4] != changing_row && now_ms() - storm_end >= margin) {
                in_time = true;
                break;
            }
            if (!run.running_for(0)) break;
            ASSERT_LT(now_ms() - storm_end, 5000.0 * time_scale)
                << "the window did not show the screen again after the storm ("
                << client_size(run.d, run.window).width << " x " << client_size(run.d, run.window).height
                << ")";
            pause_ms(10);
        }
        const double held_ms = now_ms() - measuring_seen;
        run.release_measurement();
        std::printf("storm run %d (%s): storm ended %.0f ms after the measurement was seen, margin %.0f ms, "
                    "held %.0f ms: %s\n",
                    attempt, in_time ? "during the measurement" : "overlapped the end, repeated",
                    storm_end - measuring_seen, margin, held_ms, describe(storm).c_str());

        if (!in_time) {
            // Keys may have landed in either key wait, even after the prompt: the program may end by
            // itself, and otherwise ends on further keys. Either way it ends with 0.
            for (int k = 0; k < 4 && run.running_for(1000); ++k) {
                focus(run.d, run.window);
                key_tap(run.d, "space");
            }
            const auto code = run.wait_end(measurement_timeout_ms);
            ASSERT_TRUE(code.has_value()) << "the program did not end on keys";
            EXPECT_EQ(*code, 0);
            continue;
        }
        ASSERT_TRUE(run.wait_size(640, 200, 0)) << "the window is not the screen's size after the storm";
        const auto rows = run.wait_for(result_shown, measurement_timeout_ms);
        ASSERT_FALSE(rows.empty()) << "the result never appeared after the storm";
        EXPECT_EQ(rows[0], banner);
        EXPECT_GT(printed_seconds(rows[4]), 0.0) << rows[4];
        // A key queued while measuring answers the key wait after the result at once; program end throws
        // the rest of the storm away and waits for a key typed at the prompt.
        expect_prompt_then_exit(run, true);
        if (HasFatalFailure()) return;
        ++landed;
    }
    std::printf("%d of %d storms landed during the measurement\n", landed, attempt);
    EXPECT_EQ(landed, wanted) << "storms kept missing the measurement, although it was held for them";
}

TEST_F(stress, a_resize_storm_while_measuring_leaves_the_window_the_screens_size_and_the_result_shown) {
    std::mt19937 rng(stress_seed + 2);
    for (int i = 0; i < runs_of(3, 1); ++i) {
        std::ostringstream story;
        story << "seed " << stress_seed + 2 << ", resize run " << i << ":";
        benchmark_run run(probe_display);
        ASSERT_GT(run.child.pid, 0);
        // Held from the start, the measurement outlasts the storm and the window's return on any machine.
        if (const std::string why = run.hold_measurement(); !why.empty())
            GTEST_SKIP() << "the storm cannot be made sure to fall into the measurement: " << why;
        ASSERT_TRUE(run.wait_shown()) << "no window";
        ASSERT_FALSE(run.wait_for(measuring_shown, measurement_timeout_ms).empty())
            << "the measurement did not start";
        const double end = now_ms() + uniform(rng, 200, 400);
        while (now_ms() < end) {
            int width = 0, height = 0;
            switch (uniform(rng, 0, 3)) {
            case 0: // tiny
                width = uniform(rng, 1, 8), height = uniform(rng, 1, 8);
                break;
            case 1: // around the screen's own size
                width = uniform(rng, 320, 960), height = uniform(rng, 100, 600);
                break;
            default: // larger than the screen, up to larger than the display
                width = uniform(rng, 641, 2500), height = uniform(rng, 401, 2000);
                break;
            }
            if (uniform(rng, 0, 1)) {
                const int x = uniform(rng, -300, 900), y = uniform(rng, -300, 700);
                move_resize_window(run.d, run.window, x, y, width, height);
                story << " " << x << "," << y << ":" << width << "x" << height;
            } else {
                resize_window(run.d, run.window, width, height);
                story << " " << width << "x" << height;
            }
            pause_ms(uniform(rng, 0, 10));
        }
        // A window left wholly off the screen is not drawn, so it takes the screen's size once it is in
        // view again; a user brings it back to look at it.
        if (off_the_screen(run.d, run.window)) {
            move_window(run.d, run.window, 0, 0);
            story << " (left wholly off the screen: moved back into view)";
        }
        SCOPED_TRACE(story.str());
        EXPECT_TRUE(run.wait_size(640, 200, scaled_ms(5000)))
            << "the window did not come back to the screen's size; it stayed at "
            << client_size(run.d, run.window).width << " x " << client_size(run.d, run.window).height;
        const auto back = steady_rows_of(run.d, run.window);
        std::printf("resize run %d: the window back at the screen's size %s\n", i,
                    result_shown(back) ? "after the result" : "during the measurement");
        run.release_measurement();
        const auto rows = run.wait_for(result_shown, measurement_timeout_ms);
        ASSERT_FALSE(rows.empty()) << "the result never appeared after the resizes";
        EXPECT_EQ(rows[0], banner);
        for (int r = 5; r < 25; ++r)
            EXPECT_EQ(rows[r], "") << "row " << r + 1;
        // No key was typed: the result waits for one, then the prompt for another.
        expect_prompt_then_exit(run, false);
        if (HasFatalFailure()) return;
    }
}

TEST_F(stress, a_key_right_after_pause_resumes_and_a_pause_right_after_a_key_holds_the_measurement) {
    // Both pairs of keys go while the program measures: it is held from its start until a good while
    // after the keys, longer than the window thread lags behind them, and then let go to meet them.
    {
        SCOPED_TRACE("Pause, then a key at once");
        benchmark_run run(probe_display);
        if (const std::string why = run.hold_measurement(); !why.empty())
            GTEST_SKIP() << "the keys cannot be made sure to fall into the measurement: " << why;
        ASSERT_TRUE(run.wait_shown()) << "no window";
        ASSERT_FALSE(run.wait_for(measuring_shown, measurement_timeout_ms).empty())
            << "the measurement did not start";
        key_press(run.d, "Pause");
        key_release(run.d, "Pause");
        key_press(run.d, "b");
        key_release(run.d, "b");
        pause_ms(window_thread_lag_ms());
        run.release_measurement();
        // The key resumes the program and is used up: the result comes, then waits for a key.
        ASSERT_FALSE(run.wait_for(result_shown, measurement_timeout_ms).empty())
            << "the key after Pause did not resume the program";
        expect_prompt_then_exit(run, false);
    }
    // A Pause the window thread takes only after the hold is let go may come after the measurement on a
    // crowded machine; such a run is repeated.
    for (int attempt = 1;; ++attempt) {
        SCOPED_TRACE("a key, then Pause at once, attempt " + std::to_string(attempt));
        benchmark_run run(probe_display);
        if (const std::string why = run.hold_measurement(); !why.empty())
            GTEST_SKIP() << "the keys cannot be made sure to fall into the measurement: " << why;
        ASSERT_TRUE(run.wait_shown()) << "no window";
        ASSERT_FALSE(run.wait_for(measuring_shown, measurement_timeout_ms).empty())
            << "the measurement did not start";
        key_press(run.d, "b");
        key_release(run.d, "b");
        key_press(run.d, "Pause");
        key_release(run.d, "Pause");
        const double paused_at = now_ms();
        pause_ms(window_thread_lag_ms());
        run.release_measurement();
        pause_ms(1500);
        const auto screen = steady_rows_of(run.d, run.window);
        const bool held = screen.size() == 25 && screen[4] != changing_row && !result_shown(screen);
        if (!held && attempt < 3) continue;
        EXPECT_TRUE(held) << "Pause did not hold the program";
        focus(run.d, run.window);
        ASSERT_TRUE(key_tap(run.d, "n")); // resumes, and is used up
        const double held_ms = now_ms() - paused_at;
        const auto rows = run.wait_for(result_shown, measurement_timeout_ms);
        ASSERT_FALSE(rows.empty()) << "no result";
        EXPECT_GE(printed_seconds(rows[4]), held_ms / 1000.0 - 0.2) << rows[4];
        // The key typed before Pause stayed queued and answers the key wait after the result.
        expect_prompt_then_exit(run, true);
        return;
    }
}

TEST_F(stress, close_requests_while_a_program_switches_screen_modes_end_it) {
    // A program that changes the screen mode over and over spends much of its time waiting for frame
    // production to pause; a close arriving then must still end it.
    const std::string mode_switcher = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/display_program";
    std::mt19937 rng(stress_seed + 3);
    for (int i = 0; i < 8; ++i) {
        while (next_mapped_window(probe_display, 0)) {
        }
        watch_new_windows(probe_display);
        spawn_options options;
        options.arguments = {"stress"};
        child_process child = spawn(mode_switcher, options);
        ASSERT_GT(child.pid, 0);
        const auto shown = next_mapped_window(probe_display, window_timeout_ms);
        if (!shown) kill_child(child);
        ASSERT_TRUE(shown.has_value()) << "no window";
        const int after = uniform(rng, 100, 1500);
        pause_ms(after);
        const double sent = now_ms();
        request_close(probe_display, shown->id);
        const auto code = wait_exit(child, scaled_ms(5000));
        const double took = now_ms() - sent;
        kill_child(child);
        std::printf("close %d ms into the mode changes: exit %d after %.1f ms\n", after, code ? *code : -1,
                    took);
        ASSERT_TRUE(code.has_value()) << "seed " << stress_seed + 3 << ", run " << i << ", close " << after
                                      << " ms after the window: the program did not end";
        EXPECT_EQ(*code, 0);
        EXPECT_LT(took, close_limit_ms) << "run " << i;
    }
}
