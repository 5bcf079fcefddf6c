// The 64-bit ARM program as a user meets it, run under qemu-user on the test's X display and driven
// through this machine's window probe: the arm64 zantrel and lifecycle test program of the cross-build
// named by ZANTREL_ARM64_BUILD (tools/build_arm64.sh's folder has no tests; ./test.sh's arm64 pass builds
// build/arm64/test). Without it every test is skipped. On an arm64 machine the programs run as they are.
//
// qemu's guest threads are threads of the qemu process, one host thread each, so the program thread
// is held (program_hold) as it is natively; qemu's own helper thread keeps every signal blocked and is
// passed over like a sanitizer's. Under emulation llvmpipe draws about ten times slower, so every
// deadline stretches by emulation_factor; a run that outlives its deadline is killed (SIGKILL: a hung
// qemu ignores gentler signals), and so is one whose test ctest kills at its time limit.
#include "benchmark_endings.h"
#include "benchmark_screen.h"
#include "full_screen.h"
#include "private_server.h"
#include "probe.h"
#include "process.h"
#include "program_hold.h"
#include "suite_helpers.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/utsname.h>
#include <vector>

using namespace zantrel::e2e;
using namespace zantrel::probe;
namespace fs = std::filesystem;

namespace {

constexpr int emulation_factor = 10;
constexpr int emulated_ms(int ms) {
    return scaled_ms(ms) * emulation_factor;
}

constexpr int start_limit_ms = emulated_ms(6000);
constexpr int measurement_limit_ms = emulated_ms(6000);
constexpr int end_limit_ms = emulated_ms(1000);

std::string arm64_build() {
    const char* value = std::getenv("ZANTREL_ARM64_BUILD");
    return value ? value : "";
}

bool arm64_machine() {
    utsname machine{};
    return uname(&machine) == 0 && std::string(machine.machine) == "aarch64";
}

// Starts an arm64 program of the build: under qemu, whose process is the program's (the same id, the
// same threads), or by itself on an arm64 machine.
child_process spawn_arm64(const std::string& program, spawn_options options = {}) {
    const std::string path = arm64_build() + "/" + program;
    options.killed_with_the_test = true;
    if (arm64_machine()) return spawn(path, options);
    options.arguments.insert(options.arguments.begin(), path);
    return spawn(on_path("qemu-aarch64-static"), options);
}

// An arm64 program started on the display named by `display_name` (the test's own when empty), killed
// with whatever is left of it when the test is done with it; d is the test's own display.
struct arm64_run {
    display d;
    child_process child;
    std::optional<program_hold> hold;

    arm64_run(const std::string& program, std::vector<std::string> arguments = {},
              const std::string& display_name = {}) {
        spawn_options options;
        options.arguments = std::move(arguments);
        if (!display_name.empty()) options.environment.push_back({"DISPLAY", display_name});
        child = spawn_arm64(program, options);
        EXPECT_GT(child.pid, 0);
    }
    ~arm64_run() {
        kill_child(child);
        std::remove(child.stderr_path.c_str());
        std::remove(("/tmp/lifecycle_boxes_" + std::to_string(child.pid) + ".log").c_str());
    }
    arm64_run(const arm64_run&) = delete;
    arm64_run& operator=(const arm64_run&) = delete;

    bool still_running(int for_ms) { return !wait_exit(child, for_ms).has_value(); }

    // Why the measurement could not be held; empty when it is.
    std::string unheld() const { return !hold ? "not asked to" : hold->held() ? "" : hold->failure(); }

    // Waits for the end after `action` (see end_after, which lets a held measurement go): exit code 0,
    // and nothing of the run left.
    void expect_end_with_0(const std::function<void()>& action, const std::string& how) {
        const program_end end = end_after(child, hold ? &*hold : nullptr, action, end_limit_ms);
        ASSERT_TRUE(end.code.has_value()) << how << ": the program did not end";
        EXPECT_EQ(*end.code, 0) << how << "; standard error:\n" << child_stderr(child);
        std::printf("%s: exit code %d after %.0f ms\n", how.c_str(), *end.code, end.took_ms);
        EXPECT_FALSE(group_alive(child)) << how << ": a process of the program is left";
    }
};

// The benchmark, its window found and given the keyboard; a held run's measurement is held from the
// start, so that it lasts as long as the test needs.
struct benchmark_run : arm64_run {
    window_id window = 0;

    explicit benchmark_run(bool held = false) : arm64_run("zantrel") {
        EXPECT_TRUE(wait_window_gone(d, title, emulated_ms(1000))) << "a window " << title << " is left";
        if (held) hold.emplace(child.pid, start_limit_ms);
        const auto w = find_window(d, title, start_limit_ms);
        EXPECT_TRUE(w.has_value()) << "no window titled " << title << "; the program "
                                   << (still_running(0) ? "runs" : "has ended")
                                   << ", with this on standard error:\n"
                                   << child_stderr(child);
        if (!w) return;
        window = *w;
        focus(d, window);
        EXPECT_TRUE(eventually([&] { return has_focus(d, window); }, emulated_ms(500)))
            << "the window has no keyboard";
    }

    bool wait_size(int width, int height, int timeout_ms = emulated_ms(1000)) {
        return wait_client_size(d, window, width, height, timeout_ms);
    }
};

class arm64_e2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (arm64_build().empty()) GTEST_SKIP() << "ZANTREL_ARM64_BUILD names no arm64 build to run";
        if (!display().connected()) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(fs::exists(arm64_build() + "/zantrel")) << "no zantrel in " << arm64_build();
        if (!arm64_machine()) {
            ASSERT_NE(on_path("qemu-aarch64-static"), "") << "qemu-user-static is not installed";
        }
    }
};

} // namespace

TEST_F(arm64_e2e, a_full_run_shows_the_result_waits_twice_for_a_key_and_alt_enter_cycles_back_to_where_it_was) {
    benchmark_run r;
    ASSERT_NE(r.window, 0u);
    EXPECT_TRUE(r.wait_size(640, 200)) << "the window did not take the 640 x 200 screen's size";
    const auto rows = wait_rows(r.d, r.window, result_shown, measurement_limit_ms);
    ASSERT_FALSE(rows.empty()) << "no result";
    std::printf("printed result under emulation: %s\n", rows[4].c_str());
    expect_result_screen(rows, false);
    EXPECT_GT(printed_seconds(rows[4]), 0.0) << "the emulated measurement cannot be shorter than a tick";
    EXPECT_TRUE(r.still_running(500)) << "the result must wait for a key";

    ASSERT_TRUE(key_tap(r.d, "a"));
    const auto prompted = wait_rows(r.d, r.window, prompt_shown, emulated_ms(500));
    ASSERT_FALSE(prompted.empty()) << "a key did not bring the prompt";
    expect_result_screen(prompted, true);
    EXPECT_TRUE(r.still_running(500)) << "the prompt must wait for a new key";

    // Alt+Enter five times: stretched, the same smoothed, aspect kept (black bars above and below),
    // the same smoothed, and back to the window where it was.
    const point placed = screen_position(r.d, r.window);
    for (const full_screen_state& expected : full_screen_states) {
        tap_with(r.d, "Alt_L", "Return");
        expect_full_screen(r.d, r.window, expected, emulated_ms(1000));
    }
    tap_with(r.d, "Alt_L", "Return");
    EXPECT_TRUE(r.wait_size(640, 200)) << "the fifth Alt+Enter did not bring the window back";
    EXPECT_TRUE(wait_placed_at(r.d, r.window, placed, emulated_ms(1000))) << "the window is not where it was";
    const auto back = wait_rows(r.d, r.window, prompt_shown, emulated_ms(1000));
    ASSERT_FALSE(back.empty()) << "the prompt is not shown after five Alt+Enter presses";
    expect_result_screen(back, true);
    EXPECT_TRUE(r.still_running(300)) << "Alt+Enter must not answer the prompt";

    r.expect_end_with_0([&] { key_tap(r.d, "space"); }, "key at the prompt");
}

TEST_F(arm64_e2e, close_control_break_and_alt_f4_end_the_program_with_0_while_measuring_and_at_both_waits) {
    for (const ending& c : benchmark_endings) {
        SCOPED_TRACE(c.story);
        benchmark_run r(c.at == end_moment::measuring);
        ASSERT_NE(r.window, 0u);
        if (c.at == end_moment::measuring) {
            // Without the hold the end could not be made sure to fall into the measurement.
            ASSERT_EQ(r.unheld(), "") << "the program thread under qemu was not held";
            ASSERT_FALSE(wait_rows(r.d, r.window, measuring_shown, measurement_limit_ms).empty())
                << "the measurement did not start";
            // Unheld, the whole emulated measurement takes under a second: a result now would mean the
            // hold took another of qemu's threads for the program thread.
            EXPECT_TRUE(wait_rows(r.d, r.window, result_shown, 1500).empty())
                << "the measurement ended while held";
        } else {
            ASSERT_FALSE(wait_rows(r.d, r.window, result_shown, measurement_limit_ms).empty()) << "no result";
            if (c.at == end_moment::at_the_prompt) {
                ASSERT_TRUE(key_tap(r.d, "a"));
                ASSERT_FALSE(wait_rows(r.d, r.window, prompt_shown, emulated_ms(500)).empty()) << "no prompt";
            }
            EXPECT_TRUE(r.still_running(300)) << "the program must wait for a key";
        }
        r.expect_end_with_0([&] { perform_end(r.d, r.window, c.by); }, c.story);
        if (c.at == end_moment::measuring) {
            EXPECT_TRUE(wait_window_gone(r.d, title, emulated_ms(500)));
        }
    }
}

TEST_F(arm64_e2e, pause_holds_the_measurement_until_the_next_key_which_is_used_up) {
    // The measurement is held until the Pause is in, and let go a good while after it. A Pause the
    // window thread takes only after that may miss the measurement on a crowded machine and give a
    // printed time shorter than the pause; such a run is repeated. A pause that does not hold fails
    // every attempt.
    constexpr int paused_for_ms = 3000;
    for (int attempt = 1;; ++attempt) {
        benchmark_run r(true);
        ASSERT_NE(r.window, 0u);
        ASSERT_EQ(r.unheld(), "") << "the program thread under qemu was not held";
        ASSERT_FALSE(wait_rows(r.d, r.window, measuring_shown, measurement_limit_ms).empty())
            << "the measurement did not start";
        const double paused_at = now_ms();
        ASSERT_TRUE(key_tap(r.d, "Pause"));
        pause_ms(int(window_thread_lag_ms()) * 2);
        r.hold->release();
        const std::string shown = shown_while_paused(r.d, r.window, paused_at, paused_for_ms);
        EXPECT_TRUE(r.still_running(0));
        ASSERT_TRUE(key_tap(r.d, "space")); // resumes, and is used up
        const double paused_ms = now_ms() - paused_at;

        const auto rows = wait_rows(r.d, r.window, result_shown, measurement_limit_ms);
        ASSERT_FALSE(rows.empty()) << "no result";
        const double seconds = printed_seconds(rows[4]);
        std::printf("attempt %d: printed result with a %.0f ms pause: %s\n", attempt, paused_ms, rows[4].c_str());
        const bool included = seconds >= paused_ms / 1000.0 - 0.2;
        if (!included && attempt < 3) continue;
        EXPECT_TRUE(included) << "the printed time must include the pause";
        EXPECT_EQ(shown, "") << "while paused the window showed a result, or no screen";
        expect_result_screen(rows, false);
        EXPECT_TRUE(r.still_running(500)) << "the key that resumed must not be queued";

        ASSERT_TRUE(key_tap(r.d, "b"));
        const auto prompted = wait_rows(r.d, r.window, prompt_shown, emulated_ms(500));
        ASSERT_FALSE(prompted.empty()) << "a key did not bring the prompt";
        expect_result_screen(prompted, true);
        r.expect_end_with_0([&] { key_tap(r.d, "space"); }, "key at the prompt after a pause");
        return;
    }
}

TEST_F(arm64_e2e, the_error_dialog_belongs_to_the_window_and_both_answers_work) {
    const std::string caption = "Unhandled Error #5";
    struct answer {
        const char* name;
        std::vector<std::string> keys;
        bool goes_on;
    };
    // Return presses the focused button, Yes; Tab moves to No.
    const answer answers[] = {{"Yes", {"Return"}, true}, {"No", {"Tab", "Return"}, false}};
    for (const answer& a : answers) {
        SCOPED_TRACE(a.name);
        arm64_run app("tests/e2e/lifecycle_program", {"error_after_window"});
        const auto box = find_window(app.d, caption, start_limit_ms);
        const auto window = find_window(app.d, "Lifecycle", start_limit_ms);
        ASSERT_TRUE(box && window) << "no dialog, or no window titled Lifecycle; standard error:\n"
                                   << child_stderr(app.child);
        EXPECT_TRUE(eventually([&] { return transient_for(app.d, *box) == *window; }, emulated_ms(500)))
            << "the dialog is not transient for the program's window";
        EXPECT_TRUE(eventually([&] { return has_focus(app.d, *box); }, emulated_ms(500)))
            << "the dialog does not have the keyboard";
        const std::string log = read_whole_file("/tmp/lifecycle_boxes_" + std::to_string(app.child.pid) + ".log");
        EXPECT_NE(log.find(caption + "|Line: 3 (in main module)\nIllegal function call\nContinue?|"),
                  std::string::npos)
            << log;
        for (const auto& key : a.keys)
            ASSERT_TRUE(key_tap(app.d, key));
        if (a.goes_on) {
            const auto went_on = find_window(app.d, "Lifecycle 4", emulated_ms(800));
            ASSERT_TRUE(went_on.has_value()) << "the program did not go on after Yes";
            EXPECT_TRUE(wait_window_gone(app.d, caption, emulated_ms(200)));
            EXPECT_TRUE(app.still_running(300));
            app.expect_end_with_0([&] { request_close(app.d, *went_on); }, "close request after Yes");
        } else {
            app.expect_end_with_0([] {}, "No in the error dialog");
            EXPECT_TRUE(wait_window_gone(app.d, caption, emulated_ms(200))) << "the box outlived the program";
        }
    }
}

TEST_F(arm64_e2e, an_integer_division_by_zero_shows_the_critical_box_and_ends_with_0) {
    arm64_run app("tests/e2e/lifecycle_program", {"divzero"});
    // The division is the program's second statement: its box comes right after the window.
    ASSERT_TRUE(find_window(app.d, "Lifecycle", start_limit_ms).has_value()) << child_stderr(app.child);
    const auto box = find_window(app.d, "Critical Error", emulated_ms(1000));
    ASSERT_TRUE(box.has_value()) << "no critical box; the program "
                                 << (app.still_running(0) ? "runs" : "has ended") << ", standard error:\n"
                                 << child_stderr(app.child);
    const std::string log = read_whole_file("/tmp/lifecycle_boxes_" + std::to_string(app.child.pid) + ".log");
    EXPECT_NE(log.find("Division by zero"), std::string::npos) << log;
    focus(app.d, *box);
    eventually([&] { return has_focus(app.d, *box); }, emulated_ms(500));
    app.expect_end_with_0([&] { key_tap(app.d, "Return"); }, "OK in the critical box");
}

TEST_F(arm64_e2e, a_killed_x_server_while_measuring_ends_the_program_with_exit_code_one_and_one_line) {
    private_server server;
    ASSERT_FALSE(server.name.empty()) << "Xvfb did not start";
    std::optional<arm64_run> run;
    {
        // The test's own connection goes before the server does.
        display d(server.name.c_str());
        ASSERT_TRUE(d.connected());
        watch_new_windows(d);
        run.emplace("zantrel", std::vector<std::string>{}, server.name);
        run->hold.emplace(run->child.pid, start_limit_ms);
        ASSERT_EQ(run->unheld(), "") << "the program thread under qemu was not held";
        const auto shown = next_mapped_window(d, start_limit_ms);
        ASSERT_TRUE(shown.has_value()) << "no window: " << child_stderr(run->child);
        move_window(d, shown->id, 0, 0);
        ASSERT_FALSE(wait_rows(d, shown->id, measuring_shown, measurement_limit_ms).empty())
            << "the measurement did not start";
    }
    server.stop(SIGKILL);
    const auto code = wait_exit(run->child, end_limit_ms);
    ASSERT_TRUE(code.has_value()) << "the program outlived its display";
    EXPECT_EQ(*code, 1) << "128 + n is a death by signal n (139: a crash)";
    EXPECT_EQ(child_stderr(run->child), "zantrel: lost the connection to display " + server.name + "\n");
    EXPECT_FALSE(group_alive(run->child)) << "a process of the program is left";
}
