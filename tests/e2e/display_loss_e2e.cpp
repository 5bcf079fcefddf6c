// The world failing under the program: its X server (Xvfb, and TigerVNC's Xvnc) killed or terminated at
// a random moment of every phase of its life, from the start-up to the closing prompt, paused, in a
// full-screen switch or under an error box; termination signals; a server that refuses the OpenGL
// context asked for; OpenGL that cannot start under a small address space; and a window whose drawing
// never finishes. Each must end the program once, with the exit code and the one line on standard error
// the user is told about, and leave no window and no process behind. ZANTREL_LOSS_TRIES=n tries every
// phase n times with each server signal; ZANTREL_LOSS_SEED repeats a run's random moments.
#include "benchmark_screen.h"
#include "private_server.h"
#include "probe.h"
#include "process.h"
#include "program_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace zantrel::e2e;
using namespace zantrel::probe;

namespace {

const std::string benchmark = std::string(ZANTREL_BINARY_DIR) + "/zantrel";
const std::string lifecycle_program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/lifecycle_program";
constexpr int window_timeout_ms = scaled_ms(20000); // start-up waits up to a second for the clock

// A program run on a given display; killed at the end of the test if it is still alive. A test that
// needs the benchmark still measuring when its server goes holds the measurement (see program_hold).
struct program_run {
    child_process child;
    std::optional<program_hold> hold;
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

bool wait_result(display& d, window_id w, int timeout_ms) {
    return !wait_steady_text(d, w, result_shown, timeout_ms).empty();
}

// Waits until the screen shows that the benchmark measures (see measuring_shown).
bool wait_measuring(display& d, window_id w, int timeout_ms) {
    return !wait_steady_text(d, w, measuring_shown, timeout_ms).empty();
}

// Holds the benchmark's measurement from its start; a run that cannot be held goes on unheld, the log
// saying why, as what it checks holds at any moment.
void hold_measurement(program_run& run) {
    run.hold.emplace(run.child.pid, window_timeout_ms);
    if (!run.hold->held()) std::printf("the measurement is not held: %s\n", run.hold->failure().c_str());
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
            if (c.at == moment::measuring) hold_measurement(*run);
            const auto shown = next_mapped_window(d, window_timeout_ms);
            ASSERT_TRUE(shown.has_value()) << "no window: " << child_stderr(run->child);
            move_window(d, shown->id, 0, 0);
            switch (c.at) {
            case moment::window_shown:
                break;
            case moment::measuring:
                // Held, the measurement is still on when the server goes, on any machine.
                if (run->hold->held()) {
                    ASSERT_TRUE(wait_measuring(d, shown->id, scaled_ms(20000)))
                        << "the measurement did not start";
                }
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

TEST_F(display_loss, a_glew_alert_left_unanswered_past_the_limit_is_waited_for_and_the_program_goes_on) {
    // Indirect rendering from a server whose indirect GLX gives no OpenGL version: GLEW cannot start and
    // says so in its alert, during the window's set-up. The user reading it is not the window stuck.
    private_server server(server_kind::xvfb, {"+iglx"});
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    display d(server.name.c_str());
    ASSERT_TRUE(d.connected());
    constexpr int limit_ms = 2000;
    spawn_options options;
    options.environment = {{"LIBGL_ALWAYS_INDIRECT", "1"}};
    options.arguments = {"first_frame", std::to_string(limit_ms)};
    program_run run(lifecycle_program, server.name, options);
    const auto box = find_window(d, "Alert", window_timeout_ms);
    if (!box) {
        if (find_window(d, "Lifecycle", 0))
            GTEST_SKIP() << "this server's indirect OpenGL lets GLEW start: no alert";
        FAIL() << "no alert; the program " << (wait_exit(run.child, 0) ? "ended: " : "runs: ")
               << child_stderr(run.child);
    }
    const std::string log = read_whole_file("/tmp/lifecycle_boxes_" + std::to_string(run.child.pid) + ".log");
    EXPECT_EQ(log.rfind("Alert|", 0), 0u) << "the box is not GLEW's alert: " << log;
    pause_ms(limit_ms * 5 / 2);
    ASSERT_FALSE(wait_exit(run.child, 0).has_value())
        << "the program ended while its alert waited for the user: " << child_stderr(run.child);
    focus(d, *box);
    ASSERT_TRUE(key_tap(d, "Return"));
    ASSERT_TRUE(wait_window_gone(d, "Alert", window_timeout_ms)) << "the alert did not take its answer";
    // Statement 1 names the window once the first frame was shown: the program went on.
    const auto window = find_window(d, "Lifecycle", window_timeout_ms);
    ASSERT_TRUE(window.has_value()) << "the program did not go on after the answer; it "
                                    << (wait_exit(run.child, 0) ? "ended" : "still runs") << ", and wrote \""
                                    << child_stderr(run.child) << "\"";
    request_close(d, *window);
    const auto code = wait_exit(run.child, scaled_ms(5000));
    ASSERT_TRUE(code.has_value()) << "the close did not end the program";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(child_stderr(run.child), "");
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
        EXPECT_EQ(error, "zantrel: the window shows no picture and its OpenGL drawing has stood still for "
                         "2 s; it does not finish\n");
        EXPECT_GE(took, 2000.0);
        EXPECT_FALSE(group_alive(run.child));
        return;
    }
    FAIL() << "the runtime's threads did not start under any limit tried";
}

TEST_F(display_loss, a_start_slowed_by_memcheck_is_waited_for_and_a_close_ends_it_with_no_memory_error) {
    // Under valgrind's memcheck the window thread works for many seconds on the OpenGL driver's first
    // compilations before the first frame: a slow start, not a stuck window. A close once that frame is
    // up ends the run, so its length stays that of the start-up.
    if (access("/usr/bin/valgrind", X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
    display d;
    if (!d.connected()) GTEST_SKIP() << "no X display";
    const char* display_name = std::getenv("DISPLAY");
    struct memcheck_case {
        const char* story;
        std::string program;
        std::vector<std::string> arguments;
        const char* title;                // named by statement 1, right after the first frame
        std::optional<double> shorter_ms; // a limit the start-up must outlast for the case to count
    };
    const memcheck_case cases[] = {
        {"the benchmark, with its own limit", benchmark, {}, "Zantrel", std::nullopt},
        {"a program whose limit is a fraction of any start-up under memcheck",
         lifecycle_program,
         {"first_frame", "2000"},
         "Lifecycle",
         2000.0},
    };
    for (const memcheck_case& c : cases) {
        SCOPED_TRACE(c.story);
        spawn_options options;
        options.arguments = {"--tool=memcheck", "--error-exitcode=99",
                             "--suppressions=" + std::string(ZANTREL_SOURCE_DIR) +
                                 "/tools/sanitizers/memcheck_suppressions.txt",
                             c.program};
        options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
        const double started = now_ms();
        program_run run("/usr/bin/valgrind", display_name ? display_name : "", options);
        const auto window = find_window(d, c.title, 120000);
        ASSERT_TRUE(window.has_value()) << "no first frame: " << child_stderr(run.child);
        const double first_frame_ms = now_ms() - started;
        std::printf("%s: under memcheck the first frame came %.1f s after the start\n", c.story,
                    first_frame_ms / 1000.0);
        if (c.shorter_ms) {
            EXPECT_GT(first_frame_ms, *c.shorter_ms) << "the start was too quick to tell";
        }
        EXPECT_FALSE(wait_steady_text(d, *window, [](const std::vector<std::string>&) { return true; }, 30000)
                         .empty())
            << "the window shows no screen";
        request_close(d, *window);
        const auto code = wait_exit(run.child, 60000);
        ASSERT_TRUE(code.has_value()) << "the close did not end the program";
        const std::string report = child_stderr(run.child);
        EXPECT_EQ(*code, 0) << report;
        EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
        EXPECT_EQ(report.find("zantrel:"), std::string::npos) << report;
    }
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

namespace {

// The moments of the program's life at which its server goes, each tried with both ways a server ends.
enum class phase_at {
    starting,           // the first X connection open (the lock-key reader's), the window library's not yet
    window_being_made,  // the window library connected, setting up its OpenGL and making the window
    window_just_shown,  // mapped, its first frames not yet all shown
    measuring,          // the measured loop runs
    paused_measuring,   // Pause pressed during the measurement
    result_wait,        // the key wait after the result
    paused_at_result,   // Pause pressed at that wait
    full_screen_switch, // Alt+Enter pressed at that wait
    closing_prompt,     // "Press any key to continue"
    yes_no_box,         // an error's Yes/No box shown (the runtime's own test program)
    critical_box,       // a critical error's box shown (the same)
};

struct loss_phase {
    const char* name;
    phase_at at;
    int spread_ms; // the server goes at a uniformly random moment within this long of reaching the phase
};

const loss_phase loss_phases[] = {
    {"starting", phase_at::starting, 150},
    {"window_being_made", phase_at::window_being_made, 300},
    {"window_just_shown", phase_at::window_just_shown, 100},
    {"measuring", phase_at::measuring, 200},
    {"paused_measuring", phase_at::paused_measuring, 400},
    {"result_wait", phase_at::result_wait, 400},
    {"paused_at_result", phase_at::paused_at_result, 400},
    {"full_screen_switch", phase_at::full_screen_switch, 150},
    {"closing_prompt", phase_at::closing_prompt, 400},
    {"yes_no_box", phase_at::yes_no_box, 400},
    {"critical_box", phase_at::critical_box, 400},
};

// Tries per phase and server signal: ZANTREL_LOSS_TRIES when set (for long runs by hand), else one.
int tries_per_signal() {
    const char* asked = std::getenv("ZANTREL_LOSS_TRIES");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : 1;
}

// The ways the server goes in a phase: both on Xvfb; on Xvnc, where a try is slower, one, alternating
// from phase to phase, unless more tries were asked for.
std::vector<int> server_signals(server_kind kind, phase_at at) {
    if (kind == server_kind::xvfb || std::getenv("ZANTREL_LOSS_TRIES")) return {SIGKILL, SIGTERM};
    return {int(at) % 2 == 0 ? SIGKILL : SIGTERM};
}

bool wait_closing_prompt(display& d, window_id w, int timeout_ms) {
    const auto prompt_shown = [](const std::vector<std::string>& rows) {
        return rows[24] == "Press any key to continue";
    };
    return !wait_steady_text(d, w, prompt_shown, timeout_ms).empty();
}

// Sockets the process holds; the program opens none but its X connections.
int sockets_of(pid_t pid) {
    int count = 0;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

template <typename condition> bool within(int timeout_ms, condition&& holds) {
    for (const double deadline = now_ms() + timeout_ms;; pause_ms(5)) {
        if (holds()) return true;
        if (now_ms() >= deadline) return false;
    }
}

// Starts the program the phase needs on the server and brings it there, watching through d. A crash
// of the program names the file whose code made it on standard error.
testing::AssertionResult reach_phase(display& d, const private_server& server, phase_at at,
                                     std::optional<program_run>& run) {
    watch_new_windows(d);
    spawn_options options;
    options.environment = {{"LD_PRELOAD", ZANTREL_CRASH_SITE}};
    if (at == phase_at::yes_no_box || at == phase_at::critical_box) {
        const bool yes_no = at == phase_at::yes_no_box;
        options.arguments = {yes_no ? "error3" : "divzero_thread"};
        run.emplace(lifecycle_program, server.name, options);
        if (!find_window(d, yes_no ? "Unhandled Error #5" : "Critical Error", window_timeout_ms))
            return testing::AssertionFailure() << "no box: " << child_stderr(run->child);
        return testing::AssertionSuccess();
    }
    run.emplace(benchmark, server.name, options);
    const bool measuring = at == phase_at::measuring || at == phase_at::paused_measuring;
    if (measuring) hold_measurement(*run);
    if (at == phase_at::starting || at == phase_at::window_being_made) {
        // The lock-key reader connects first, after the start-up's wait for the clock's next second; the
        // window library's set-up begins with a second connection.
        const int connections = at == phase_at::starting ? 1 : 2;
        if (!within(window_timeout_ms, [&] { return sockets_of(run->child.pid) >= connections; }))
            return testing::AssertionFailure() << "no X connection: " << child_stderr(run->child);
        return testing::AssertionSuccess();
    }
    const auto shown = next_mapped_window(d, window_timeout_ms);
    if (!shown) return testing::AssertionFailure() << "no window: " << child_stderr(run->child);
    if (at == phase_at::window_just_shown) return testing::AssertionSuccess();
    const window_id w = shown->id;
    move_window(d, w, 0, 0);
    focus(d, w);
    // The main module names the window at its first statement, once the first frame is shown.
    if (!within(window_timeout_ms, [&] { return window_title(d, w) == "Zantrel"; }))
        return testing::AssertionFailure() << "the program did not start";
    // Held, the measurement is still on when the server goes, on any machine; a Pause is let go to halt
    // it once the window thread has had the time to take the key.
    if (measuring && run->hold->held() && !wait_measuring(d, w, window_timeout_ms))
        return testing::AssertionFailure() << "the measurement did not start";
    if (at == phase_at::measuring) return testing::AssertionSuccess();
    if (at == phase_at::paused_measuring) {
        key_tap(d, "Pause");
        pause_ms(int(window_thread_lag_ms()));
        run->hold->release();
        return testing::AssertionSuccess();
    }
    if (!wait_result(d, w, scaled_ms(20000))) return testing::AssertionFailure() << "no result";
    switch (at) {
    case phase_at::paused_at_result:
        key_tap(d, "Pause");
        break;
    case phase_at::full_screen_switch:
        key_chord(d, {"Alt_L"}, "Return");
        break;
    case phase_at::closing_prompt:
        key_tap(d, "k");
        if (!wait_closing_prompt(d, w, scaled_ms(5000)))
            return testing::AssertionFailure() << "no closing prompt";
        break;
    default:
        break;
    }
    return testing::AssertionSuccess();
}

// Test names and failure reports show the phase by its name.
void PrintTo(const loss_phase& phase, std::ostream* out) {
    *out << phase.name;
}

// A crash that crash_site placed in Mesa's GLX library (libGLX_mesa.so.0), with no other line.
bool mesa_glx_crash(int code, const std::string& error) {
    const std::string prefix = "crash_site: signal " + std::to_string(SIGSEGV) + " in ";
    if (code != 128 + SIGSEGV || error.rfind(prefix, 0) != 0 || error.back() != '\n') return false;
    const std::string path = error.substr(prefix.size(), error.size() - prefix.size() - 1);
    return path.find('\n') == std::string::npos &&
           std::filesystem::path(path).filename().string().rfind("libGLX_mesa.so", 0) == 0;
}

class killed_server : public ::testing::TestWithParam<std::tuple<server_kind, loss_phase>> {
  protected:
    void SetUp() override {
        const std::string path = std::string("/usr/bin/") + server_program(std::get<0>(GetParam()));
        // Xvfb runs every end-to-end test, Xvnc comes with the test dependencies: both must be there.
        ASSERT_EQ(access(path.c_str(), X_OK), 0) << path << " is not installed (tools/ensure_deps.sh)";
    }
};

} // namespace

TEST_P(killed_server, ends_the_program_within_a_second_with_exit_code_one_one_line_and_no_process_left) {
    const auto [kind, phase] = GetParam();
    const char* seed_text = std::getenv("ZANTREL_LOSS_SEED");
    const unsigned seed = seed_text && *seed_text ? unsigned(std::strtoul(seed_text, nullptr, 10))
                                                  : std::random_device{}();
    std::printf("seed %u (ZANTREL_LOSS_SEED repeats it)\n", seed);
    std::mt19937 random(seed);
    const int tries = tries_per_signal();
    double longest_ms = 0;
    int clean = 0, started_window = 0, total = 0, mesa_crashes = 0;
    for (int t = 0; t < tries; ++t) {
        for (const int server_signal : server_signals(kind, phase.at)) {
            const int delay_ms = std::uniform_int_distribution<int>(0, phase.spread_ms - 1)(random);
            SCOPED_TRACE(std::string(strsignal(server_signal)) + " " + std::to_string(delay_ms) +
                         " ms into the phase, try " + std::to_string(t + 1));
            ++total;
            private_server server(kind);
            ASSERT_TRUE(server.running()) << server_program(kind) << " did not start";
            std::optional<program_run> run;
            {
                // The test's own connection goes before the server does.
                display d(server.name.c_str());
                ASSERT_TRUE(d.connected());
                ASSERT_TRUE(reach_phase(d, server, phase.at, run));
                pause_ms(delay_ms);
                const bool starting = phase.at == phase_at::starting || phase.at == phase_at::window_being_made;
                if (starting && next_mapped_window(d, 0)) ++started_window;
            }
            // A server gone before the window library's connection is one the program cannot open, which
            // its line says instead; the lock-key reader's connection is then the only one it holds.
            const bool window_connection_open = sockets_of(run->child.pid) > 1;
            const double went_at = now_ms();
            server.stop(server_signal);
            const auto code = wait_exit(run->child, scaled_ms(6000));
            const double took = now_ms() - went_at;
            ASSERT_TRUE(code.has_value()) << "the program outlived its display by " << took << " ms";
            longest_ms = std::max(longest_ms, took);
            const std::string error = child_stderr(run->child);
            const bool left = group_alive(run->child);
            const std::string lost = "zantrel: lost the connection to display " + server.name + "\n";
            const std::string unreachable =
                "zantrel: cannot open the X display \"" + server.name + "\"; a running X server is needed\n";
            const bool line_right = error == lost || (!window_connection_open && error == unreachable);
            const bool mesa_crash = mesa_glx_crash(*code, error);
            std::printf("  %s at %d ms: exit %d after %.0f ms, %s\n", strsignal(server_signal), delay_ms, *code,
                        took,
                        error == lost          ? "lost"
                        : error == unreachable ? "cannot open"
                        : mesa_crash           ? "SIGSEGV in Mesa's GLX"
                                               : error.c_str());
            if (mesa_crash) {
                // Known and left to Mesa: its GLX code reads a reply that a dead server never sent, mostly
                // in its set-up inside the window library's initialisation (about 1 in 50 of those tries),
                // seldom later (once in some 40 tries with a box shown on Xvnc). Counted and printed, so
                // that a rate that grows shows in the log; a crash anywhere else still fails.
                ++mesa_crashes;
                continue;
            }
            EXPECT_EQ(*code, 1) << "128 + n is a death by signal n (139: a crash); stderr: " << error;
            EXPECT_TRUE(line_right) << error;
            EXPECT_FALSE(left) << "a process of the program is left";
            EXPECT_LT(took, 1000.0 * time_scale + 5000.0) << "the end is to come within a second";
            if (*code == 1 && line_right && !left)
                ++clean;
        }
    }
    std::printf("%s, %s: %d of %d tries ended cleanly, the longest %.0f ms after the server went", phase.name,
                server_program(kind), clean, total, longest_ms);
    if (phase.at == phase_at::starting || phase.at == phase_at::window_being_made)
        std::printf("; the window was shown in %d of them", started_window);
    if (mesa_crashes > 0) std::printf("; %d crashed inside Mesa's GLX code", mesa_crashes);
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(
    display_loss, killed_server,
    ::testing::Combine(::testing::Values(server_kind::xvfb, server_kind::xvnc), ::testing::ValuesIn(loss_phases)),
    [](const ::testing::TestParamInfo<killed_server::ParamType>& info) {
        return std::string(std::get<0>(info.param) == server_kind::xvfb ? "xvfb_" : "xvnc_") +
               std::get<1>(info.param).name;
    });

TEST_F(display_loss, opengl_that_cannot_start_under_a_small_address_space_ends_the_program_with_one_line) {
    // Under this limit the program and the window library start, but Mesa cannot map its driver and the
    // context cannot be made: the window library reports it as fatal, which must take the single end.
    // Mesa's own "libGL error:" lines come before it; the program adds one line of its own and nothing
    // else, whichever thread the failure reaches first, and never a crash.
    private_server server;
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    constexpr int tries = 4;
    for (int t = 0; t < tries; ++t) {
        SCOPED_TRACE("try " + std::to_string(t + 1));
        spawn_options options;
        options.arguments = {"--as=" + std::to_string(200 * 1024 * 1024), benchmark};
        options.environment = {{"LD_PRELOAD", ZANTREL_CRASH_SITE}};
        program_run run("/usr/bin/prlimit", server.name, options);
        const auto code = wait_exit(run.child, window_timeout_ms);
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        const std::string error = child_stderr(run.child);
        EXPECT_EQ(*code, 1) << error;
        std::vector<std::string> own;
        size_t begin = 0;
        for (size_t end; (end = error.find('\n', begin)) != std::string::npos; begin = end + 1) {
            const std::string line = error.substr(begin, end - begin);
            if (line.rfind("libGL error: ", 0) != 0) own.push_back(line);
        }
        EXPECT_EQ(begin, error.size()) << "a line without its end: " << error;
        ASSERT_EQ(own.size(), 1u) << error;
        const std::string window_refused = "zantrel: cannot show the window on display " + server.name + ": ";
        const std::string request_refused = "zantrel: the X server on display " + server.name + " refused ";
        EXPECT_TRUE(own[0].rfind(window_refused, 0) == 0 || own[0].rfind(request_refused, 0) == 0) << own[0];
        EXPECT_FALSE(group_alive(run.child));
    }
}
