// The world failing under the program: its X server killed at any moment of its life (also while an
// error box waits), termination signals, a server that refuses the OpenGL context asked for, and a
// window whose drawing never finishes. Each must end the program once, with the exit code and the one
// line on standard error the user is told about, and leave no window and no process behind.
#include "probe.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zantrel::probe;

namespace {

const std::string benchmark = std::string(ZANTREL_BINARY_DIR) + "/zantrel";
const std::string lifecycle_program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/lifecycle_program";
constexpr int window_timeout_ms = scaled_ms(20000); // start-up waits up to a second for the clock

// A private Xvfb that the test may kill; it picks a free display number itself (-displayfd), so that it
// never meets another server.
struct private_server {
    pid_t pid = -1;
    std::string name; // ":N"

    explicit private_server(const std::vector<std::string>& extra = {}) {
        int channel[2];
        if (pipe(channel) != 0) return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            close(channel[0]);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0), dup2(null_fd, 1), dup2(null_fd, 2);
            std::vector<std::string> words = {"Xvfb",      "-displayfd", std::to_string(channel[1]),
                                              "-screen",   "0",          "1024x768x24",
                                              "-nolisten", "tcp",        "-noreset"};
            words.insert(words.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execvp("Xvfb", argv.data());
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
    ~private_server() { stop(SIGKILL); }
    bool running() const { return pid > 0 && !name.empty(); }
    void stop(int signal_number) {
        if (pid <= 0) return;
        kill(pid, signal_number);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// A program run on a given display; killed at the end of the test if it is still alive.
struct program_run {
    child_process child;
    program_run(const std::string& path, const std::string& display_name, spawn_options options = {}) {
        options.environment.push_back({"DISPLAY", display_name});
        child = spawn(path, options);
    }
    ~program_run() {
        kill_child(child);
        std::remove(child.stderr_path.c_str());
        std::remove(("/tmp/lifecycle_boxes_" + std::to_string(child.pid) + ".log").c_str());
    }
};

bool result_shown(display& d, window_id w) {
    const auto rows = screen_text(read_pixels(d, w));
    return rows.size() == 25 && trim_right(rows[4]).rfind("Result: ", 0) == 0;
}

bool wait_result(display& d, window_id w, int timeout_ms) {
    for (const double deadline = now_ms() + timeout_ms; now_ms() < deadline; pause_ms(20))
        if (result_shown(d, w)) return true;
    return false;
}

class display_loss : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    }
};

} // namespace

TEST_F(display_loss, a_killed_x_server_ends_the_program_once_with_exit_code_one_and_one_line) {
    enum class moment { window_shown, measuring, prompt };
    struct loss_case {
        const char* story;
        moment at;
        int server_signal;
    };
    // Both ways a server goes: killed outright, and shut down in order, which closes every connection.
    const loss_case cases[] = {
        {"the window just shown, server killed", moment::window_shown, SIGKILL},
        {"measuring, server terminated", moment::measuring, SIGTERM},
        {"measuring, server killed", moment::measuring, SIGKILL},
        {"the closing prompt, server terminated", moment::prompt, SIGTERM},
    };
    for (const loss_case& c : cases) {
        SCOPED_TRACE(c.story);
        private_server server;
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        std::optional<program_run> run;
        {
            // The test's own connection goes before the server does.
            display d(server.name.c_str());
            ASSERT_TRUE(d.connected());
            watch_new_windows(d);
            run.emplace(benchmark, server.name);
            const auto shown = next_mapped_window(d, window_timeout_ms);
            ASSERT_TRUE(shown.has_value()) << "no window: " << child_stderr(run->child);
            move_window(d, shown->id, 0, 0);
            switch (c.at) {
            case moment::window_shown:
                break;
            case moment::measuring:
                pause_ms(150);
                break;
            case moment::prompt:
                ASSERT_TRUE(wait_result(d, shown->id, scaled_ms(20000))) << "no result";
                focus(d, shown->id);
                key_tap(d, "k");
                pause_ms(300);
                break;
            }
        }
        const double killed_at = now_ms();
        server.stop(c.server_signal);
        const auto code = wait_exit(run->child, scaled_ms(5000));
        const double took = now_ms() - killed_at;
        ASSERT_TRUE(code.has_value()) << "the program outlived its display";
        std::printf("%s: exit %d %.0f ms after the server went\n", c.story, *code, took);
        EXPECT_EQ(*code, 1) << "128 + n is a death by signal n (139: a crash)";
        EXPECT_EQ(child_stderr(run->child), "zantrel: lost the connection to display " + server.name + "\n");
        EXPECT_FALSE(group_alive(run->child)) << "a process of the program is left";
    }
}

TEST_F(display_loss, a_killed_x_server_while_an_error_box_waits_ends_the_program_with_one_line) {
    private_server server;
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    std::optional<program_run> run;
    {
        display d(server.name.c_str());
        ASSERT_TRUE(d.connected());
        spawn_options options;
        options.arguments = {"error3"};
        run.emplace(lifecycle_program, server.name, options);
        ASSERT_TRUE(find_window(d, "Unhandled Error #5", window_timeout_ms).has_value()) << "no box";
        // Let the box settle into its wait, where only its own connection is being read.
        pause_ms(300);
    }
    server.stop(SIGKILL);
    const auto code = wait_exit(run->child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value()) << "the program outlived its display";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(child_stderr(run->child), "zantrel: lost the connection to display " + server.name + "\n");
    EXPECT_FALSE(group_alive(run->child));
}

TEST_F(display_loss, a_server_without_indirect_opengl_refuses_it_in_one_line_and_exit_code_one) {
    private_server server; // Xvfb makes indirect contexts only when started with +iglx
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    spawn_options options;
    options.environment = {{"LIBGL_ALWAYS_INDIRECT", "1"}};
    program_run run(benchmark, server.name, options);
    const auto code = wait_exit(run.child, window_timeout_ms);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string error = child_stderr(run.child);
    EXPECT_EQ(error, "zantrel: cannot show the window: the X server on display " + server.name +
                         " offers no indirect OpenGL rendering, which LIBGL_ALWAYS_INDIRECT asks for (unset "
                         "it, or start the server with +iglx)\n");
}

TEST_F(display_loss, termination_signals_end_the_program_within_two_seconds_leaving_no_window_or_process) {
    display d;
    if (!d.connected()) GTEST_SKIP() << "no X display";
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        spawn_options options;
        options.arguments = {"idle"};
        // No core file for SIGQUIT in the program's folder.
        options.shell_prefix = "ulimit -c 0;";
        const char* display_name = std::getenv("DISPLAY");
        program_run run(lifecycle_program, display_name ? display_name : "", options);
        ASSERT_TRUE(find_window(d, "Lifecycle", window_timeout_ms).has_value());
        const double sent = now_ms();
        kill(run.child.pid, signal_number);
        const auto code = wait_exit(run.child, scaled_ms(5000));
        const double took = now_ms() - sent;
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 128 + signal_number) << "the signal's own end, seen by the parent";
        EXPECT_LT(took, 2000.0 * time_scale);
        EXPECT_TRUE(wait_window_gone(d, "Lifecycle", scaled_ms(2000))) << "the window outlived the program";
        EXPECT_FALSE(group_alive(run.child));
        EXPECT_EQ(child_stderr(run.child), "");
    }
}

TEST_F(display_loss, a_window_whose_drawing_never_finishes_ends_the_program_at_the_limit_with_one_line) {
    // The real fault: the OpenGL driver cannot start its drawing threads, so the first buffer swap waits
    // for ever. A process limit does that, but the system only holds root to it through another user:
    // the program runs under a user id no process has, so its own threads are all the limit counts.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as a user with a process limit";
    display d;
    if (!d.connected()) GTEST_SKIP() << "no X display";
    const char* display_name = std::getenv("DISPLAY");
    const std::string user = std::to_string(60000 + getpid() % 5000);
    // The runtime's own threads (and a sanitizer's) must start, the driver's must not: the limit grows
    // from the runtime's four threads until the window appears.
    for (int limit = 4; limit <= 8; ++limit) {
        SCOPED_TRACE("process limit " + std::to_string(limit));
        spawn_options options;
        options.arguments = {"--nproc=" + std::to_string(limit),
                             "setpriv",
                             "--reuid=" + user,
                             "--regid=" + user,
                             "--clear-groups",
                             lifecycle_program,
                             "first_frame",
                             "2000"};
        while (next_mapped_window(d, 0)) {
        }
        watch_new_windows(d);
        program_run run("/usr/bin/prlimit", display_name ? display_name : "", options);
        const double started = now_ms();
        const auto code = wait_exit(run.child, scaled_ms(15000));
        const double took = now_ms() - started;
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        const std::string error = child_stderr(run.child);
        if (error == "zantrel: cannot start a runtime thread\n") continue;
        if (error.find("cannot open the X display") != std::string::npos)
            GTEST_SKIP() << "the display refuses another user: " << error;
        EXPECT_TRUE(next_mapped_window(d, 0).has_value()) << "the window never appeared";
        EXPECT_EQ(*code, 1);
        EXPECT_EQ(error,
                  "zantrel: the window showed no picture within 2 s; its OpenGL drawing does not finish\n");
        EXPECT_GE(took, 2000.0);
        EXPECT_FALSE(group_alive(run.child));
        return;
    }
    FAIL() << "the runtime's threads did not start under any limit tried";
}

TEST_F(display_loss, a_close_request_while_the_first_frame_is_awaited_ends_the_program_with_zero) {
    display d;
    if (!d.connected()) GTEST_SKIP() << "no X display";
    const char* display_name = std::getenv("DISPLAY");
    spawn_options options;
    options.arguments = {"frames_off", "60000"};
    program_run run(lifecycle_program, display_name ? display_name : "", options);
    const auto window = find_window(d, "Untitled", window_timeout_ms);
    ASSERT_TRUE(window.has_value());
    pause_ms(300);
    EXPECT_FALSE(wait_exit(run.child, 0).has_value()) << "the program ended before the close";
    const double sent = now_ms();
    request_close(d, *window);
    const auto code = wait_exit(run.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value()) << "the close did not end the program";
    EXPECT_EQ(*code, 0);
    EXPECT_LT(now_ms() - sent, 2000.0 * time_scale);
    EXPECT_EQ(child_stderr(run.child), "");
}
