// End-to-end tests of the process lifecycle: the real window under X, closing, Control+Break, the
// error dialogs, critical errors, and bad input (no display, odd command lines, a lost directory).
#include "probe.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace zantrel::probe;

namespace {
// Starts a separate test program with a scenario name as its first argument, drives it from
// outside through X, and judges it by what can be seen there: window titles, pixels, logged
// message boxes, stderr and the exit code. A `running` object owns the process and its files for
// one scope, while the fixture holds the X connection used to find windows and send input. The
// usual path is start, wait for a title or caption, send a key or close request, then wait for the
// exit. The box log is read only once the program has ended or has shown a later title, so that
// the boxes before that point are in it.
const std::string program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/lifecycle_program";

// A running lifecycle_program; killed at the end of the test if it is still alive.
struct running {
    child_process child;
    std::string log_path;
    explicit running(const std::string& scenario, spawn_options options = {}) {
        // The scenario goes in front of whatever arguments the caller's options already hold, so
        // those follow it on the command line.
        options.arguments.insert(options.arguments.begin(), scenario);
        child = spawn(program, options);
        // The name contains the child's pid, so it can be built only after `spawn`, and it must
        // match the name the program writes to.
        log_path = "/tmp/lifecycle_boxes_" + std::to_string(child.pid) + ".log";
    }
    // Runs also when an ASSERT leaves the test early, so no program stays behind. The kill comes
    // before the removals, because a live program could write its log again.
    ~running() {
        kill_child(child);
        std::remove(log_path.c_str());
        std::remove(child.stderr_path.c_str());
    }
    // One entry is caption|text|number and a line end. The text may itself hold line breaks, so
    // tests compare the whole string instead of splitting it into lines.
    std::string boxes() const { return read_whole_file(log_path); }
};

// Finds a box by its caption, gives it the focus and answers with a key.
bool answer_box(display& d, const std::string& caption, const std::string& key) {
    const auto box = find_window(d, caption, scaled_ms(8000));
    if (!box) return false;
    pause_ms(200);
    // A typed key goes to whichever window has the keyboard, so the focus must move before the
    // tap. A true result does not show that the box took the key; callers see that from the exit
    // code, the log or the next title.
    focus(d, *box);
    pause_ms(50);
    return key_tap(d, key);
}

class lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. This covers the test without a display
        // too: it takes DISPLAY only from its child, and the fixture still needs its own
        // connection.
        if (!probe_display.connected()) GTEST_SKIP() << "no X display";
    }
    display probe_display;
};
} // namespace

TEST_F(lifecycle, the_window_opens_at_640_by_400_with_the_title_set_before_it_opened) {
    // Must come before the program starts, or the window could show before anyone is watching for
    // it.
    watch_new_windows(probe_display);
    running app("idle");
    const auto shown = next_mapped_window(probe_display, scaled_ms(8000));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->title, "Lifecycle");
    const size s = client_size(probe_display, shown->id);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 400);
    ASSERT_TRUE(find_window(probe_display, "Lifecycle", scaled_ms(8000)).has_value());
    const rgb_picture picture = read_pixels(probe_display, shown->id);
    // Guards the indexing below. The picture has 256000 pixels, so indexes 0 and 255999 are
    // opposite corners.
    ASSERT_EQ(picture.pixels.size(), 640u * 400u);
    // The start-up screen is black.
    EXPECT_EQ(picture.pixels[0], 0u);
    EXPECT_EQ(picture.pixels[640u * 400u - 1], 0u);
}

TEST_F(lifecycle, a_title_set_after_a_close_request_is_dropped_and_the_program_still_ends_with_zero) {
    // Whether the window thread still runs its timers after the close is a race; three runs meet it
    // most of the time.
    for (int run = 0; run < 3; ++run) {
        // Declared inside the loop, so each run's process is ended before the next starts and the
        // search for the same title is not meant for an older one.
        running app("title_after_close");
        const auto window = find_window(probe_display, "Lifecycle", scaled_ms(8000));
        ASSERT_TRUE(window.has_value());
        request_close(probe_display, *window);
        const auto code = wait_exit(app.child, scaled_ms(5000));
        ASSERT_TRUE(code.has_value()) << "run " << run;
        EXPECT_EQ(*code, 0) << "run " << run;
    }
}

TEST_F(lifecycle, a_window_without_a_title_is_untitled) {
    running app("untitled");
    ASSERT_TRUE(find_window(probe_display, "Untitled", scaled_ms(8000)).has_value());
}

TEST_F(lifecycle, a_close_request_ends_the_process_with_exit_code_zero) {
    running app("idle");
    const auto window = find_window(probe_display, "Lifecycle", scaled_ms(8000));
    ASSERT_TRUE(window.has_value());
    const double start = now_ms();
    request_close(probe_display, *window);
    const auto code = wait_exit(app.child, scaled_ms(5000));
    const double took = now_ms() - start;
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    std::printf("close request to process end: %.0f ms\n", took);
    // Tighter than the 5000 ms wait above, so a slow but successful close still gets its exit code
    // checked and then fails here on time alone.
    EXPECT_LT(took, 2000.0 * time_scale);
}

TEST_F(lifecycle, control_break_ends_the_process_with_exit_code_zero) {
    running app("idle");
    const auto window = find_window(probe_display, "Lifecycle", scaled_ms(8000));
    ASSERT_TRUE(window.has_value());
    focus(probe_display, *window);
    key_press(probe_display, "Control_L");
    key_tap(probe_display, "Pause");
    // The X server keeps a key down until it is released, even after the program has ended.
    // Nothing between press and release may leave the test, or Control would stay held for the
    // tests that follow.
    key_release(probe_display, "Control_L");
    const auto code = wait_exit(app.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

TEST_F(lifecycle, closing_the_window_while_paused_still_ends_the_process) {
    running app("idle");
    const auto window = find_window(probe_display, "Lifecycle", scaled_ms(8000));
    ASSERT_TRUE(window.has_value());
    focus(probe_display, *window);
    key_tap(probe_display, "Pause");
    pause_ms(100);
    // Pause alone must not end the program; without this check, an exit caused by the key would
    // look like a successful close.
    EXPECT_FALSE(wait_exit(app.child, 100).has_value());
    request_close(probe_display, *window);
    const auto code = wait_exit(app.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

TEST_F(lifecycle, an_error_in_statement_3_asks_and_yes_goes_on_with_the_next_statement) {
    running app("error3");
    ASSERT_TRUE(answer_box(probe_display, "Unhandled Error #5", "Return"));
    // The title doubles as a progress mark: the number 4 appears once statement 4 has run, which
    // shows that execution went on past the failing statement 3.
    const auto window = find_window(probe_display, "Lifecycle 4", scaled_ms(8000));
    ASSERT_TRUE(window.has_value()) << "statement 4 did not run";
    EXPECT_EQ(app.boxes(),
              "Unhandled Error #5|Line: 3 (in main module)\nIllegal function call\nContinue?|4100\n");
    request_close(probe_display, *window);
    const auto code = wait_exit(app.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

TEST_F(lifecycle, answering_no_ends_the_process_with_exit_code_zero) {
    running app("error3");
    ASSERT_TRUE(answer_box(probe_display, "Unhandled Error #5", "Escape"));
    const auto code = wait_exit(app.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    // The process has already ended, so no title can still change and one look without waiting is
    // enough.
    EXPECT_FALSE(find_window(probe_display, "Lifecycle 4", 0).has_value());
}

TEST_F(lifecycle, error_305_shows_an_ok_box_and_ends_the_process) {
    running app("error305");
    ASSERT_TRUE(answer_box(probe_display, "Critical Error #305", "Return"));
    const auto code = wait_exit(app.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    // The whole log is compared, so a second box, or a "Continue?" line as in the error 5 box,
    // would fail the test.
    EXPECT_EQ(app.boxes(), "Critical Error #305|Line: 2 (in main module)\nSource memory has been freed|0\n");
}

TEST_F(lifecycle, an_integer_division_by_zero_on_any_thread_is_a_critical_error) {
    // Both scenarios must give the same caption, text and exit code. The scenario name goes into
    // the failure messages to tell them apart.
    for (const char* scenario : {"divzero", "divzero_thread"}) {
        running app(scenario);
        ASSERT_TRUE(answer_box(probe_display, "Critical Error", "Return")) << scenario;
        const auto code = wait_exit(app.child, scaled_ms(5000));
        ASSERT_TRUE(code.has_value()) << scenario;
        EXPECT_EQ(*code, 0) << scenario;
        EXPECT_EQ(app.boxes(), "Critical Error|Division by zero|4096\n") << scenario;
    }
}

TEST_F(lifecycle, input_past_the_32_bit_limits_ends_in_a_critical_out_of_memory_box_not_a_crash) {
    struct limit_case {
        const char* scenario;
        const char* caption;
    };
    // The two cases differ only in the number in the caption; the expected log line is built from
    // that same caption, with a shared text.
    const limit_case cases[] = {{"far_page", "Critical Error #2"}, {"long_concat", "Critical Error #12"}};
    for (const auto& c : cases) {
        running app(c.scenario);
        ASSERT_TRUE(answer_box(probe_display, c.caption, "Return")) << c.scenario;
        const auto code = wait_exit(app.child, scaled_ms(5000));
        ASSERT_TRUE(code.has_value()) << c.scenario;
        EXPECT_EQ(*code, 0) << c.scenario;
        EXPECT_EQ(app.boxes(), std::string(c.caption) + "|Out of memory|4096\n") << c.scenario;
    }
}

TEST_F(lifecycle, a_string_of_the_longest_length_leaves_room_for_the_next_one_and_the_program_goes_on) {
    running app("long_string");
    // Waits 15 seconds instead of the 8 used for other titles. The failure message includes the
    // program's stderr, since no box is expected to explain a failure.
    const auto window = find_window(probe_display, "Lifecycle 4", scaled_ms(15000));
    ASSERT_TRUE(window.has_value()) << "statement 4 did not run: " << child_stderr(app.child);
    EXPECT_EQ(app.boxes(), "");
    request_close(probe_display, *window);
    const auto code = wait_exit(app.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

TEST_F(lifecycle, without_a_display_one_clear_line_goes_to_stderr_and_the_exit_code_is_one) {
    spawn_options options;
    // Removed from the child's environment only; the test's own connection is already open and
    // unaffected.
    options.unset_environment = {"DISPLAY"};
    running app("idle", options);
    const auto code = wait_exit(app.child, scaled_ms(8000));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string error = child_stderr(app.child);
    EXPECT_NE(error.find("cannot open the X display"), std::string::npos) << error;
    // Exactly one line end: a further warning line would fail this even if the expected text is
    // there.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST_F(lifecycle, command_line_junk_neither_crashes_nor_touches_files) {
    namespace fs = std::filesystem;
    // The program works in its own folder, where a marker's file name would be looked for.
    const fs::path folder = fs::path(program).parent_path();
    const fs::path foreign = folder / "chain042.tmp";
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before any program starts.
    std::ofstream(foreign) << "not ours";
    const std::string marker_foreign = "(unique-tag:=/@*$+-)chain042.tmp";
    const std::string marker_missing = "(unique-tag:=/@*$+-)chain999.tmp";
    struct junk_case {
        std::vector<std::string> arguments;
        // Arguments are joined by single spaces, so 5 is "args" and one space. Sixteen arguments
        // add 15 spaces between them, and the odd bytes count 7 + 1 + 1 = 9. A marker argument is
        // left out together with the space before it: "args data" gives 5 + 4, and a marker alone
        // leaves the 4 of "args".
        std::size_t command_line_length; // the scenario name "args" counts too
    };
    const junk_case cases[] = {
        {{std::string(100000, 'x')}, 5 + 100000},
        // A megabyte of arguments, near what the system lets one command line carry.
        {std::vector<std::string>(16, std::string(65536, 'a')), 5 + 16 * 65536 + 15},
        {{"\xff\xfe\x80 bad", "\xc3"}, 5 + 9},
        {{"data", marker_missing}, 5 + 4},
        {{"data", marker_foreign}, 5 + 4},
        {{marker_foreign}, 4},
        {{"-display", "-geometry", "1x1", "-iconic", "-sync"}, 5 + 36},
    };
    for (const auto& c : cases) {
        spawn_options options;
        options.arguments = c.arguments;
        running app("args", options);
        // The program puts the length it counted into its title, so finding the window is also the
        // check of the length.
        const std::string title = "Lifecycle args " + std::to_string(c.command_line_length);
        const auto window = find_window(probe_display, title, scaled_ms(8000));
        ASSERT_TRUE(window.has_value()) << title;
        // The size must stay the same in every case, including the one that passes "-geometry 1x1"
        // as plain arguments.
        const size s = client_size(probe_display, *window);
        EXPECT_EQ(s.width, 640);
        EXPECT_EQ(s.height, 400);
        request_close(probe_display, *window);
        const auto code = wait_exit(app.child, scaled_ms(5000));
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0);
    }
    EXPECT_EQ(read_whole_file(foreign.string()), "not ours");
    // Passing a marker that names an absent file must not create that file either.
    EXPECT_FALSE(fs::exists(folder / "chain999.tmp"));
    fs::remove(foreign);
}

TEST_F(lifecycle, an_unreadable_working_directory_leaves_error_51_pending) {
    namespace fs = std::filesystem;
    // The pid keeps test processes that run at the same time from sharing, and removing, one
    // directory.
    const fs::path gone = fs::temp_directory_path() / ("lifecycle_gone_" + std::to_string(::getpid()));
    fs::create_directories(gone);
    spawn_options options;
    options.working_directory = gone.string();
    // The directory is removed under the program before it starts.
    options.shell_prefix = "rmdir \"$PWD\" &&";
    running app("steps", options);
    ASSERT_TRUE(answer_box(probe_display, "Unhandled Error #51", "Return"));
    ASSERT_TRUE(find_window(probe_display, "Lifecycle 4", scaled_ms(8000)).has_value());
    EXPECT_EQ(app.boxes(), "Unhandled Error #51|Line: 1 (in main module)\nInternal error\nContinue?|4100\n");
}
