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
#include "probe.h"
#include "process.h"
#include "program_hold.h"
#include "screen_text.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zantrel::probe;
namespace fs = std::filesystem;

namespace {

constexpr int emulation_factor = 10;
constexpr int emulated_ms(int ms) {
    return scaled_ms(ms) * emulation_factor;
}

const std::string title = "Zantrel";
const std::string banner = "Zantrel [Classic][Windows]";
const std::string prompt = "Press any key to continue";
constexpr int start_limit_ms = emulated_ms(6000);
constexpr int measurement_limit_ms = emulated_ms(6000);
constexpr int end_limit_ms = emulated_ms(1000);

std::string arm64_build() {
    const char* value = std::getenv("ZANTREL_ARM64_BUILD");
    return value ? value : "";
}

// The first executable of that name on PATH.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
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

// Polls a condition for up to timeout_ms.
template <typename condition> bool eventually(condition&& holds, int timeout_ms) {
    const double deadline = now_ms() + timeout_ms;
    for (;;) {
        if (holds()) return true;
        if (now_ms() >= deadline) return false;
        pause_ms(20);
    }
}

// The trimmed text rows of the window, or none when it is not showing a readable 25-row screen.
std::vector<std::string> rows_of(display& d, window_id w) {
    std::vector<std::string> rows;
    for (const auto& row : screen_text(read_pixels(d, w)))
        rows.push_back(trim_right(row));
    return rows;
}

// Polls the window's text until `ready` accepts it; the rows seen last (empty after a timeout).
std::vector<std::string> wait_rows(display& d, window_id w,
                                   const std::function<bool(const std::vector<std::string>&)>& ready,
                                   int timeout_ms) {
    const double deadline = now_ms() + timeout_ms;
    while (now_ms() < deadline) {
        const auto rows = rows_of(d, w);
        if (rows.size() == 25 && ready(rows)) return rows;
        pause_ms(20);
    }
    return {};
}

bool result_shown(const std::vector<std::string>& rows) {
    return rows[4].rfind("Result: ", 0) == 0;
}
// The banner, printed right after the measurement's start, and no result yet.
bool measuring_shown(const std::vector<std::string>& rows) {
    return rows[0] == banner && !result_shown(rows);
}
bool prompt_shown(const std::vector<std::string>& rows) {
    return rows[24] == prompt;
}

double printed_seconds(const std::string& row) {
    return std::stod(row.substr(std::string("Result:").size()));
}

// Rows 1 to 5 as the program prints them, with the measured time on row 5.
void expect_result_screen(const std::vector<std::string>& rows, bool with_prompt) {
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0], banner);
    EXPECT_EQ(rows[1], "Written by the Zantrel developers");
    EXPECT_EQ(rows[2], "Copyright 2026 the Zantrel developers. All rights reserved.");
    EXPECT_EQ(rows[3], "");
    EXPECT_TRUE(result_shown(rows)) << rows[4];
    EXPECT_GE(printed_seconds(rows[4]), 0.0) << rows[4];
    for (int r = 5; r < 24; ++r)
        EXPECT_EQ(rows[r], "") << "row " << r + 1;
    EXPECT_EQ(rows[24], with_prompt ? prompt : "");
}

// Holds the modifier while the key is tapped.
void tap_with(display& d, const std::string& modifier, const std::string& key) {
    key_press(d, modifier);
    key_tap(d, key);
    key_release(d, modifier);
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

    // Waits for the end after `action`: exit code 0, and nothing of the run left. A held measurement
    // stays held for as long as the window thread may take to see the action; the end then waits for
    // the program thread's next statement end, which the hold slows, so it is timed from the release.
    void expect_end_with_0(const std::function<void()>& action, const std::string& how) {
        double start = now_ms();
        action();
        std::optional<int> code;
        if (hold && hold->held() && !(code = wait_exit(child, int(window_thread_lag_ms())))) {
            hold->release();
            start = now_ms();
        }
        if (!code) code = wait_exit(child, end_limit_ms);
        ASSERT_TRUE(code.has_value()) << how << ": the program did not end";
        EXPECT_EQ(*code, 0) << how << "; standard error:\n" << child_stderr(child);
        std::printf("%s: exit code %d after %.0f ms\n", how.c_str(), *code, now_ms() - start);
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
        return eventually(
            [&] {
                const size s = client_size(d, window);
                return s.width == width && s.height == height;
            },
            timeout_ms);
    }
};

// What the window shows in full screen, from its pixels: the first row that is not black and whether
// the picture holds more than the screen's two colours, as a smoothed enlargement does.
struct picture_facts {
    size area;
    int first_lit_row = -1;
    bool smoothed = false;
};
picture_facts look_at(display& d, window_id w) {
    const rgb_picture p = read_pixels(d, w);
    picture_facts facts;
    facts.area = {p.width, p.height};
    std::vector<uint32_t> colours;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)] & 0xFFFFFF;
            if (c != 0 && facts.first_lit_row < 0) facts.first_lit_row = y;
            if (colours.size() <= 2 && std::find(colours.begin(), colours.end(), c) == colours.end())
                colours.push_back(c);
        }
    facts.smoothed = colours.size() > 2;
    return facts;
}

// A private Xvfb the test may kill; it picks a free display number itself.
struct private_server {
    pid_t pid = -1;
    std::string name; // ":N"

    private_server() {
        int channel[2];
        if (pipe(channel) != 0) return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            close(channel[0]);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0), dup2(null_fd, 1), dup2(null_fd, 2);
            const std::string fd = std::to_string(channel[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                   "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        std::string number;
        const double deadline = now_ms() + scaled_ms(10000);
        while (now_ms() < deadline) {
            pollfd ready{channel[0], POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char c = 0;
            if (read(channel[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(channel[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~private_server() { kill_server(); }
    void kill_server() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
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
    Display* dpy = static_cast<Display*>(r.d.handle());
    const size screen{DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    const int bar = (screen.height - screen.width * 200 / 640) / 2;
    struct state {
        const char* name;
        bool aspect_kept;
        bool smoothed;
    };
    const state full_screen_states[] = {{"stretched", false, false},
                                        {"stretched and smoothed", false, true},
                                        {"aspect kept", true, false},
                                        {"aspect kept and smoothed", true, true}};
    for (const state& expected : full_screen_states) {
        tap_with(r.d, "Alt_L", "Return");
        picture_facts seen;
        const bool reached = eventually(
            [&] {
                seen = look_at(r.d, r.window);
                const bool placed_right = seen.first_lit_row >= 0 &&
                                          (expected.aspect_kept ? seen.first_lit_row >= bar - 1
                                                                : seen.first_lit_row < screen.height / 25);
                return seen.area.width == screen.width && seen.area.height == screen.height && placed_right &&
                       seen.smoothed == expected.smoothed;
            },
            emulated_ms(1000));
        EXPECT_TRUE(reached) << expected.name << ": " << seen.area.width << " x " << seen.area.height
                             << ", first lit row " << seen.first_lit_row << ", smoothed " << seen.smoothed;
    }
    tap_with(r.d, "Alt_L", "Return");
    EXPECT_TRUE(r.wait_size(640, 200)) << "the fifth Alt+Enter did not bring the window back";
    EXPECT_TRUE(eventually(
        [&] {
            const point now = screen_position(r.d, r.window);
            return now.x == placed.x && now.y == placed.y;
        },
        emulated_ms(1000)))
        << "the window is not where it was";
    const auto back = wait_rows(r.d, r.window, prompt_shown, emulated_ms(1000));
    ASSERT_FALSE(back.empty()) << "the prompt is not shown after five Alt+Enter presses";
    expect_result_screen(back, true);
    EXPECT_TRUE(r.still_running(300)) << "Alt+Enter must not answer the prompt";

    r.expect_end_with_0([&] { key_tap(r.d, "space"); }, "key at the prompt");
}

TEST_F(arm64_e2e, close_control_break_and_alt_f4_end_the_program_with_0_while_measuring_and_at_both_waits) {
    enum class when { measuring, at_the_result, at_the_prompt };
    enum class how { close_request, control_break, alt_f4 };
    struct ending {
        when at;
        how by;
        const char* story;
    };
    const ending cases[] = {
        {when::measuring, how::close_request, "close request while measuring"},
        {when::measuring, how::control_break, "Control+Break while measuring"},
        {when::measuring, how::alt_f4, "Alt+F4 while measuring"},
        {when::at_the_result, how::close_request, "close request at the result"},
        {when::at_the_result, how::control_break, "Control+Break at the result"},
        {when::at_the_result, how::alt_f4, "Alt+F4 at the result"},
        {when::at_the_prompt, how::close_request, "close request at the prompt"},
        {when::at_the_prompt, how::control_break, "Control+Break at the prompt"},
        {when::at_the_prompt, how::alt_f4, "Alt+F4 at the prompt"},
    };
    for (const ending& c : cases) {
        SCOPED_TRACE(c.story);
        benchmark_run r(c.at == when::measuring);
        ASSERT_NE(r.window, 0u);
        if (c.at == when::measuring) {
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
            if (c.at == when::at_the_prompt) {
                ASSERT_TRUE(key_tap(r.d, "a"));
                ASSERT_FALSE(wait_rows(r.d, r.window, prompt_shown, emulated_ms(500)).empty()) << "no prompt";
            }
            EXPECT_TRUE(r.still_running(300)) << "the program must wait for a key";
        }
        r.expect_end_with_0(
            [&] {
                switch (c.by) {
                case how::close_request:
                    request_close(r.d, r.window);
                    break;
                case how::control_break:
                    tap_with(r.d, "Control_L", "Pause");
                    break;
                case how::alt_f4:
                    tap_with(r.d, "Alt_L", "F4");
                    break;
                }
            },
            c.story);
        if (c.at == when::measuring) {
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
        std::string shown_while_paused;
        while (now_ms() - paused_at < paused_for_ms) {
            const auto rows = rows_of(r.d, r.window);
            if (rows.size() != 25 || result_shown(rows))
                shown_while_paused = rows.size() == 25 ? rows[4] : "no screen";
            pause_ms(100);
        }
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
        EXPECT_EQ(shown_while_paused, "") << "while paused the window showed a result, or no screen";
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
    server.kill_server();
    const auto code = wait_exit(run->child, end_limit_ms);
    ASSERT_TRUE(code.has_value()) << "the program outlived its display";
    EXPECT_EQ(*code, 1) << "128 + n is a death by signal n (139: a crash)";
    EXPECT_EQ(child_stderr(run->child), "zantrel: lost the connection to display " + server.name + "\n");
    EXPECT_FALSE(group_alive(run->child)) << "a process of the program is left";
}
