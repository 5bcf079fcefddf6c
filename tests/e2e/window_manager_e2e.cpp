// The program under real window managers: openbox (Debian's, started by the test on its display the way
// the test starts the program), and a tiny manager of the probe's own that keeps windows at a size of
// its own as tiling managers do. Maximising starts no resize fight, the window carries its class, an
// early error box stays above the window with the keyboard, the manager's close works, and Alt+Enter
// cycles through full screen and back.
#include "probe.h"
#include "process.h"
#include "screen_text.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace zantrel::probe;

namespace {
const std::string zantrel_program = std::string(ZANTREL_BINARY_DIR) + "/zantrel";
const std::string display_program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/display_program";
const std::string lifecycle_program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/lifecycle_program";
const char* const openbox_path = "/usr/bin/openbox";

// Processor share allowed while the window is maximised; sanitized builds run several times heavier.
constexpr double idle_core_share_limit = std::min(0.10 * time_scale, 0.5);
// Configure events the window may get in the two seconds after the manager was asked to maximise it.
constexpr int configure_events_limit = 10;

template <typename condition> bool eventually(condition&& holds, int timeout_ms) {
    for (int waited = 0;; waited += 20) {
        if (holds()) return true;
        if (waited >= timeout_ms) return false;
        pause_ms(20);
    }
}

bool wait_size(display& d, window_id w, int width, int height, int timeout_ms) {
    return eventually(
        [&] {
            const size s = client_size(d, w);
            return s.width == width && s.height == height;
        },
        timeout_ms);
}

size screen_size(display& d) {
    auto* dpy = static_cast<Display*>(d.handle());
    return {DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
}

// A program run; killed if the test leaves it running.
struct program_run {
    child_process child;
    program_run(const std::string& path, spawn_options options = {}) : child(spawn(path, options)) {}
    ~program_run() {
        kill_child(child);
        std::remove(child.stderr_path.c_str());
    }
};

// Why a program's window was not found: whether the program still runs, what it wrote to standard
// error, and the titles the display has.
std::string no_window(display& d, program_run& app) {
    std::string why = wait_exit(app.child, 0) ? "the program ended; " : "the program runs; ";
    why += "standard error: \"" + child_stderr(app.child) + "\"; titles on the display:";
    for (const std::string& title : window_titles(d))
        why += " \"" + title + "\"";
    return why;
}

// What happens on the window in the two seconds after something is asked of the manager.
struct window_activity {
    int configure_events = 0;
    double core_share = 0; // processor time of the program over wall time
};
template <typename action>
window_activity watch_two_seconds(display& d, window_id w, pid_t pid, action&& act) {
    configure_counter counter(w);
    const double cpu_before = process_cpu_ms(pid);
    const double start = now_ms();
    act();
    pause_ms(2000);
    window_activity activity;
    activity.configure_events = counter.count();
    activity.core_share = (process_cpu_ms(pid) - cpu_before) / (now_ms() - start);
    return activity;
}

std::vector<std::string> rows_of(display& d, window_id w) {
    std::vector<std::string> rows;
    for (const auto& row : steady_text(d, w))
        rows.push_back(trim_right(row));
    return rows;
}

// Runs the tests under openbox on the test's display; skipped when another manager already runs there.
class under_openbox : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!d.connected()) GTEST_SKIP() << "no X display";
        if (window_manager_running(d)) GTEST_SKIP() << "another window manager runs on this display";
        if (!std::filesystem::exists(openbox_path)) GTEST_SKIP() << "openbox is not installed";
        root_before = root_properties(d);
        spawn_options options;
        options.arguments = {"--sm-disable"};
        manager = spawn(openbox_path, options);
        ASSERT_GT(manager.pid, 0);
        ASSERT_TRUE(eventually([&] { return ewmh_manager_ready(d); }, scaled_ms(10000)))
            << "openbox did not start";
        ASSERT_TRUE(manager_shows_new_windows(d, scaled_ms(10000))) << "openbox shows no new window";
    }
    void TearDown() override {
        if (manager.pid > 0) {
            kill(manager.pid, SIGTERM);
            if (!wait_exit(manager, scaled_ms(5000))) kill_child(manager);
        }
        std::remove(manager.stderr_path.c_str());
        // The display is a bare server again for the tests that follow.
        eventually([&] { return !window_manager_running(d); }, scaled_ms(5000));
        remove_root_properties_added_since(d, root_before);
    }
    display d;
    child_process manager;
    std::vector<unsigned long> root_before;
};
} // namespace

TEST_F(under_openbox, maximising_the_window_starts_no_resize_fight) {
    program_run app(zantrel_program);
    const auto w = find_window(d, "Zantrel", scaled_ms(20000));
    ASSERT_TRUE(w.has_value()) << no_window(d, app);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, scaled_ms(10000)));
    // Once the result is on the screen a key brings the closing prompt, where the program idles.
    auto screen_shows = [&](int row, const std::string& start) {
        const auto rows = rows_of(d, *w);
        return rows.size() == 25 && rows[size_t(row)].rfind(start, 0) == 0;
    };
    ASSERT_TRUE(eventually([&] { return screen_shows(4, "Result: "); }, scaled_ms(30000))) << "no result";
    ASSERT_TRUE(key_tap(d, "space"));
    ASSERT_TRUE(eventually([&] { return screen_shows(24, "Press any key to continue"); }, scaled_ms(5000)));
    pause_ms(500);
    const window_activity maximised =
        watch_two_seconds(d, *w, app.child.pid, [&] { request_maximise(d, *w); });
    const size s = client_size(d, *w);
    std::printf("maximised for 2 s: %d configure events, %.1f%% of a core, window %d x %d, state:",
                maximised.configure_events, 100 * maximised.core_share, s.width, s.height);
    for (const auto& state : atom_list(d, *w, "_NET_WM_STATE"))
        std::printf(" %s", state.c_str());
    std::printf("\n");
    EXPECT_LE(maximised.configure_events, configure_events_limit);
    EXPECT_LE(maximised.core_share, idle_core_share_limit);
    // The window still shows the screen and answers the prompt.
    EXPECT_TRUE(screen_shows(0, "Zantrel [Classic][Windows]"));
    ASSERT_TRUE(key_tap(d, "space"));
    const auto code = wait_exit(app.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

TEST_F(under_openbox, the_window_carries_its_class_and_the_size_it_wants) {
    spawn_options options;
    options.arguments = {"mode2"};
    program_run app(display_program, options);
    const auto w = find_window(d, "Display mode2", scaled_ms(20000));
    ASSERT_TRUE(w.has_value()) << no_window(d, app);
    EXPECT_EQ(window_class(d, *w), (std::pair<std::string, std::string>{"zantrel", "Zantrel"}));
    // openbox reads the class once, when it takes the window on: it was there before the window was shown.
    EXPECT_EQ(utf8_property(d, *w, "_OB_APP_CLASS"), "Zantrel");
    EXPECT_EQ(utf8_property(d, *w, "_OB_APP_NAME"), "zantrel");
    ASSERT_TRUE(wait_size(d, *w, 640, 200, scaled_ms(10000)));
    const auto limits = window_size_limits(d, *w);
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(limits->minimum.width, 640);
    EXPECT_EQ(limits->minimum.height, 200);
    EXPECT_EQ(limits->maximum.width, 640);
    EXPECT_EQ(limits->maximum.height, 200);
}

TEST_F(under_openbox, an_early_error_box_stays_above_the_window_with_the_keyboard_and_return_answers_it) {
    namespace fs = std::filesystem;
    const fs::path gone = fs::temp_directory_path() / ("window_manager_gone_" + std::to_string(::getpid()));
    fs::create_directories(gone);
    spawn_options options;
    // Error 51 at statement 1 (the working directory is gone), with the window held back so the box
    // comes first.
    options.arguments = {"steps_late_window", std::to_string(scaled_ms(1500))};
    options.working_directory = gone.string();
    options.shell_prefix = "rmdir \"$PWD\" &&";
    program_run app(lifecycle_program, options);
    const std::string log = "/tmp/lifecycle_boxes_" + std::to_string(app.child.pid) + ".log";
    // Under a manager the windows shown are its frames; the two are told apart by polling for them.
    std::optional<window_id> box, window;
    bool box_first = false;
    const double started = now_ms();
    double box_at = -1, window_at = -1;
    for (double end = now_ms() + scaled_ms(10000); !(box && window) && now_ms() < end; pause_ms(5)) {
        if (!box && (box = find_window(d, "Unhandled Error #51", 0))) box_at = now_ms() - started;
        if (!window && (window = find_window(d, "Untitled", 0))) window_at = now_ms() - started;
        if (box && !window) box_first = true;
    }
    ASSERT_TRUE(box && window);
    EXPECT_TRUE(box_first) << "the box came after the window: box at " << box_at << " ms, window at "
                           << window_at << " ms";

    EXPECT_TRUE(eventually([&] { return transient_for(d, *box) == *window; }, scaled_ms(2000)));
    EXPECT_TRUE(
        eventually([&] { return stacked_above(d, *box, *window) && has_focus(d, *box); }, scaled_ms(3000)))
        << "the window took the box's place or its keyboard";
    // A click into the program's window does not bury the box nor take its keyboard.
    const point at = screen_position(d, *window);
    const size s = client_size(d, *window);
    click_at(d, {at.x + s.width / 2, at.y + s.height / 2});
    pause_ms(300);
    EXPECT_TRUE(
        eventually([&] { return stacked_above(d, *box, *window) && has_focus(d, *box); }, scaled_ms(2000)))
        << "a click into the window buried the box";

    ASSERT_TRUE(key_tap(d, "Return"));
    EXPECT_TRUE(find_window(d, "Lifecycle 4", scaled_ms(8000)).has_value()) << "Return did not answer Yes";
    std::ifstream in(log);
    const std::string boxes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(boxes, "Unhandled Error #51|Line: 1 (in main module)\nInternal error\nContinue?|4100\n");
    std::remove(log.c_str());
    fs::remove(gone);
}

TEST_F(under_openbox, the_close_button_and_the_managers_close_request_end_the_program) {
    struct close_case {
        const char* story;
        bool click_button;
    };
    for (const close_case& c : {close_case{"the title bar's close button", true},
                                close_case{"a close request through the manager", false}}) {
        SCOPED_TRACE(c.story);
        program_run app(zantrel_program);
        const auto w = find_window(d, "Zantrel", scaled_ms(20000));
        ASSERT_TRUE(w.has_value()) << no_window(d, app);
        ASSERT_TRUE(wait_size(d, *w, 640, 200, scaled_ms(10000)));
        if (c.click_button) {
            const auto button = title_bar_close_button(d, *w);
            ASSERT_TRUE(button.has_value()) << "no title bar";
            click_at(d, *button);
        } else {
            request_close_through_manager(d, *w);
        }
        const auto code = wait_exit(app.child, scaled_ms(5000));
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0);
        EXPECT_TRUE(wait_window_gone(d, "Zantrel", scaled_ms(2000)));
        EXPECT_FALSE(group_alive(app.child));
    }
}

TEST_F(under_openbox, alt_enter_cycles_through_the_four_full_screens_and_back_to_the_window) {
    spawn_options options;
    options.arguments = {"mode2"};
    program_run app(display_program, options);
    const auto w = find_window(d, "Display mode2", scaled_ms(20000));
    ASSERT_TRUE(w.has_value()) << no_window(d, app);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, scaled_ms(10000)));
    // The manager gave the new window the keyboard; no click, no focus from the test.
    ASSERT_TRUE(eventually([&] { return has_focus(d, *w); }, scaled_ms(3000)));
    const size screen = screen_size(d);
    for (int press = 1; press <= 5; ++press) {
        SCOPED_TRACE("Alt+Enter " + std::to_string(press));
        ASSERT_TRUE(key_chord(d, {"Alt_L"}, "Return"));
        const bool windowed = press == 5;
        const size want = windowed ? size{640, 200} : screen;
        EXPECT_TRUE(wait_size(d, *w, want.width, want.height, scaled_ms(5000)))
            << "window " << client_size(d, *w).width << " x " << client_size(d, *w).height;
        if (windowed) {
            EXPECT_TRUE(eventually([&] { return window_size_limits(d, *w).has_value(); }, scaled_ms(2000)))
                << "the size limits did not come back";
        } else {
            EXPECT_FALSE(window_size_limits(d, *w).has_value()) << "the size limits hold in full screen";
        }
        pause_ms(300);
    }
    const window_activity settled = watch_two_seconds(d, *w, app.child.pid, [] {});
    std::printf("after the cycle, 2 s: %d configure events, %.1f%% of a core\n", settled.configure_events,
                100 * settled.core_share);
    EXPECT_LE(settled.configure_events, 2);
    EXPECT_LE(settled.core_share, idle_core_share_limit);
}

TEST(fixed_size_manager_e2e, a_manager_that_keeps_its_own_size_is_obeyed_and_the_frame_shown_in_it) {
    display d;
    if (!d.connected()) GTEST_SKIP() << "no X display";
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the manager answers refusals" : "the manager refuses silently");
        fixed_size_manager manager(900, 500, answers);
        if (!manager.running()) GTEST_SKIP() << "another window manager runs on this display";
        spawn_options options;
        options.arguments = {"mode2"};
        program_run app(display_program, options);
        const auto w = find_window(d, "Display mode2", scaled_ms(20000));
        ASSERT_TRUE(w.has_value()) << no_window(d, app);
        ASSERT_TRUE(wait_size(d, *w, 900, 500, scaled_ms(5000)));
        pause_ms(1000);
        const int refused_before = manager.refused();
        const window_activity held = watch_two_seconds(d, *w, app.child.pid, [] {});
        std::printf(
            "held at the manager's size for 2 s: %d configure events, %d refusals in all, %.1f%% of a "
            "core\n",
            held.configure_events, manager.refused(), 100 * held.core_share);
        EXPECT_LE(refused_before, 3) << "asked once at the start and once per screen-size change";
        EXPECT_EQ(manager.refused(), refused_before) << "asked again and again";
        EXPECT_LE(held.configure_events, 1);
        EXPECT_LE(held.core_share, idle_core_share_limit);
        // The 640 x 200 frame drawn unscaled at the top-left corner, black around it.
        const rgb_picture picture = read_pixels(d, *w);
        ASSERT_EQ(picture.width, 900);
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const bool white_block = ((x / 4) * 7 + (y / 2) * 13) % 11 < 4;
                const uint32_t want = x < 640 && y < 200 && white_block ? 0xFFFFFFu : 0u;
                wrong += picture.pixels[size_t(y) * 900 + size_t(x)] != want;
            }
        EXPECT_EQ(wrong, 0);
        kill_child(app.child);
    }
}
