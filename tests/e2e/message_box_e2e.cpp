// The error boxes on a bare X server, as the window layer and a user meet them: a box belongs to the
// program's window, a Yes/No box stays above it and keeps the keyboard from it (also when the box came
// first), and no box outlives the program, however it ends.
#include "probe.h"
#include "process.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <signal.h>
#include <string>
#include <unistd.h>

using namespace zantrel::probe;

namespace {
const std::string program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/lifecycle_program";

// A lifecycle_program run, in a working directory removed under it when asked (error 51 at statement 1).
struct running {
    child_process child;
    std::string log_path;
    // Stays empty unless the directory is to be lost; the destructor goes by that.
    std::filesystem::path gone;
    // The arguments follow the scenario name on the program's command line.
    running(const std::string& scenario, bool lose_directory, std::vector<std::string> arguments = {}) {
        spawn_options options;
        options.arguments = arguments;
        options.arguments.insert(options.arguments.begin(), scenario);
        if (lose_directory) {
            // Process id and scenario together keep both parallel test processes and the cases of
            // one test apart.
            gone = std::filesystem::temp_directory_path() /
                   ("message_box_gone_" + std::to_string(::getpid()) + "_" + scenario);
            std::filesystem::create_directories(gone);
            options.working_directory = gone.string();
            // The shell stands in the directory when it removes it, and && starts the program only
            // if the removal worked, so the program cannot run with the directory still there.
            options.shell_prefix = "rmdir \"$PWD\" &&";
        }
        child = spawn(program, options);
        log_path = "/tmp/lifecycle_boxes_" + std::to_string(child.pid) + ".log";
    }
    ~running() {
        kill_child(child);
        std::remove(log_path.c_str());
        std::remove(child.stderr_path.c_str());
        // Usually the shell has removed the directory already, and removing a missing path merely
        // returns false. This covers a start that never got as far as the rmdir.
        if (!gone.empty()) std::filesystem::remove(gone);
    }
    std::string boxes() const { return read_whole_file(log_path); }
};

// Polls a condition for up to timeout_ms.
template <typename condition> bool eventually(condition&& holds, int timeout_ms) {
    for (int waited = 0;; waited += 20) {
        if (holds()) return true;
        if (waited >= timeout_ms) return false;
        pause_ms(20);
    }
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

class message_box_e2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!d.connected()) GTEST_SKIP() << "no X display";
        // Under a manager, stacking and focus would partly be the manager's doing, and the checks
        // would no longer show what the program does itself.
        if (window_manager_running(d)) GTEST_SKIP() << "these tests are for a bare server; a manager runs";
    }
    display d;
};
} // namespace

TEST_F(message_box_e2e, a_yes_no_box_belongs_to_the_window_stays_above_it_and_keeps_the_keyboard) {
    struct box_case {
        const char* scenario;
        bool lose_directory;
        const char* caption;
        const char* window_title;
        // Which of the two windows must be mapped first; the test compares it with the observed
        // order.
        bool box_first;
    };
    const box_case cases[] = {
        {"error_after_window", false, "Unhandled Error #5", "Lifecycle", false},
        // The window is held back, so the box of statement 1's error is shown before the window exists.
        {"steps_late_window", true, "Unhandled Error #51", "Untitled", true},
    };
    for (const box_case& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Takes out the windows reported during the previous case, which would otherwise be
        // counted in this case's order. A timeout of 0 ends the loop as soon as none is waiting.
        while (next_mapped_window(d, 0)) {
        }
        watch_new_windows(d);
        running app(c.scenario, c.lose_directory, {std::to_string(scaled_ms(1500))});
        std::vector<std::string> shown_order;
        // Two windows are expected, the box and the program's own, in either order.
        for (int k = 0; k < 2; ++k) {
            const auto shown = next_mapped_window(d, scaled_ms(8000));
            ASSERT_TRUE(shown.has_value());
            shown_order.push_back(shown->title);
        }
        // One comparison serves both orders: with box_first true the first title must be the box's
        // caption, with false it must be something else.
        EXPECT_EQ(shown_order[0] == c.caption, c.box_first) << shown_order[0] << " came first";
        const auto box = find_window(d, c.caption, scaled_ms(8000));
        const auto window = find_window(d, c.window_title, scaled_ms(8000));
        ASSERT_TRUE(box && window);

        // Polled, because a box shown before the window existed can only be given its owner later.
        EXPECT_TRUE(eventually([&] { return transient_for(d, *box) == *window; }, scaled_ms(2000)));
        EXPECT_TRUE(contains(atom_list(d, *box, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
        const auto state = atom_list(d, *box, "_NET_WM_STATE");
        EXPECT_TRUE(contains(state, "_NET_WM_STATE_ABOVE")) << "system-modal";
        EXPECT_TRUE(contains(state, "_NET_WM_STATE_MODAL"));
        EXPECT_EQ(window_class(d, *box), (std::pair<std::string, std::string>{"zantrel", "Zantrel"}));
        // The state atoms above are requests to a window manager, and none runs here, so the
        // actual stacking is checked separately.
        EXPECT_TRUE(eventually([&] { return stacked_above(d, *box, *window); }, scaled_ms(2000)));
        // Without a manager nobody hands out the focus, so the box has to get it through the
        // program; the test has not touched it yet.
        EXPECT_TRUE(eventually([&] { return has_focus(d, *box); }, scaled_ms(2000)));

        // The window is raised and given the keyboard, as a click would under a manager: the box comes
        // back on top and takes the keyboard again.
        focus(d, *window);
        // Both parts sit in one condition, so they must be true in the same try and not merely one
        // after the other.
        EXPECT_TRUE(eventually([&] { return stacked_above(d, *box, *window) && has_focus(d, *box); },
                               scaled_ms(2000)));

        // Return answers Yes without the test giving the box the keyboard.
        ASSERT_TRUE(key_tap(d, "Return"));
        const auto went_on = find_window(d, "Lifecycle 4", scaled_ms(8000));
        ASSERT_TRUE(went_on.has_value()) << "the box was not answered Yes";
        EXPECT_TRUE(wait_window_gone(d, c.caption, scaled_ms(2000)));
        // The bar after the caption matters: without it, "Unhandled Error #5" would also match an
        // entry for "Unhandled Error #51".
        EXPECT_NE(app.boxes().find(std::string(c.caption) + "|"), std::string::npos) << app.boxes();
        request_close(d, *went_on);
        const auto code = wait_exit(app.child, scaled_ms(5000));
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
    }
}

TEST_F(message_box_e2e, a_critical_box_belongs_to_the_window_and_an_alert_stands_alone) {
    struct owner_case {
        const char* scenario;
        const char* caption;
        // Besides the owner, this selects the expected ending: the owned critical box ends the
        // program, the other lets it go on.
        bool owned;
        bool above;
    };
    const owner_case cases[] = {
        {"divzero_thread", "Critical Error", true, true},
        {"alert", "Alert", false, false},
    };
    for (const owner_case& c : cases) {
        SCOPED_TRACE(c.scenario);
        running app(c.scenario, false);
        const auto box = find_window(d, c.caption, scaled_ms(8000));
        const auto window = find_window(d, "Lifecycle", scaled_ms(8000));
        ASSERT_TRUE(box && window);
        if (c.owned) {
            EXPECT_TRUE(eventually([&] { return transient_for(d, *box) == *window; }, scaled_ms(2000)));
        } else {
            // An absence cannot be polled for, since the first look would already succeed. The
            // fixed pause gives an owner that is set late the time to appear.
            pause_ms(300);
            EXPECT_EQ(transient_for(d, *box), 0u);
        }
        EXPECT_EQ(contains(atom_list(d, *box, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"), c.above);
        focus(d, *box);
        pause_ms(50);
        key_tap(d, "Return");
        if (c.owned) {
            const auto code = wait_exit(app.child, scaled_ms(5000));
            ASSERT_TRUE(code.has_value());
            EXPECT_EQ(*code, 0);
        } else {
            // An alert is answered and the program goes on.
            ASSERT_TRUE(find_window(d, "Lifecycle 4", scaled_ms(8000)).has_value());
        }
    }
}

TEST_F(message_box_e2e, no_box_outlives_the_program) {
    enum class ending { terminate_signal, critical_error_ok, close_then_answer };
    struct ending_case {
        const char* story;
        const char* scenario;
        ending how;
        // A death by signal is expected as 128 plus the signal's number, the shell's convention:
        // SIGTERM is 15, so 143.
        int exit_code;
    };
    const ending_case cases[] = {
        {"SIGTERM while the box waits", "error3", ending::terminate_signal, 128 + SIGTERM},
        {"a critical error's OK while the Yes/No box waits", "two_boxes", ending::critical_error_ok, 0},
        // A close waits for the box's answer (the program thread is in it), then ends the program.
        {"a close request, then the answer", "error3", ending::close_then_answer, 0},
    };
    for (const ending_case& c : cases) {
        SCOPED_TRACE(c.story);
        running app(c.scenario, false);
        const auto box = find_window(d, "Unhandled Error #5", scaled_ms(8000));
        const auto window = find_window(d, "Lifecycle", scaled_ms(8000));
        ASSERT_TRUE(box && window);
        switch (c.how) {
        case ending::terminate_signal:
            kill(app.child.pid, SIGTERM);
            break;
        case ending::critical_error_ok: {
            // Only this second box is answered. The Yes/No box is left waiting and must still
            // vanish with the program.
            const auto critical = find_window(d, "Critical Error", scaled_ms(8000));
            ASSERT_TRUE(critical.has_value());
            focus(d, *critical);
            pause_ms(50);
            key_tap(d, "Return");
            break;
        }
        case ending::close_then_answer:
            request_close(d, *window);
            pause_ms(300);
            // A single look after the pause: the process must still be there, so the exit below
            // comes from the Escape and not from the close alone.
            EXPECT_FALSE(wait_exit(app.child, 0).has_value()) << "the close must wait for the answer";
            focus(d, *box);
            pause_ms(50);
            key_tap(d, "Escape");
            break;
        }
        const auto code = wait_exit(app.child, scaled_ms(5000));
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, c.exit_code);
        // A short wait is allowed, because the X server removes a client's windows when its
        // connection closes, which can be noticed slightly after the process exit.
        EXPECT_TRUE(wait_window_gone(d, "Unhandled Error #5", scaled_ms(1000)))
            << "the box outlived the program";
        EXPECT_TRUE(wait_window_gone(d, "Critical Error", scaled_ms(1000)));
        // Looks beyond the child itself: another process of its group that still lives would fail
        // here although the exit code was right.
        EXPECT_FALSE(group_alive(app.child)) << "a process of the program is left";
    }
}
