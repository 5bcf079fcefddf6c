// The Windows program as a user meets it: the real zantrel.exe under Wine on the test's X display, driven
// through the window probe with real X key events (Wine's windows are X windows). Set ZANTREL_WINDOWS_EXE
// to the exe; without it every test is skipped. The error dialog's test runs two small Windows programs
// that a Windows build with its tests makes (tests/e2e/programs_windows): the one named by
// ZANTREL_WINDOWS_TEST_BUILD, else the exe's own.
//
// Wine starts in about a second and the measurement lasts about one more, so the checks are combined
// into few runs. Every run ends with a look for processes of the test left behind. A ctest run of the
// suite shares one Wine server, started before it and ended after it (support/windows_wine.sh).
#include "benchmark_endings.h"
#include "benchmark_screen.h"
#include "full_screen.h"
#include "probe.h"
#include "process.h"
#include "program_hold.h"
#include "suite_helpers.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zantrel::e2e;
using namespace zantrel::probe;
namespace fs = std::filesystem;

namespace {

// Generous: Wine starts in a second or two on a quiet machine, far slower on a loaded one.
constexpr int start_limit_ms = scaled_ms(60000);
constexpr int measurement_limit_ms = scaled_ms(60000);
// From the action to the end of the wine process, whose exit goes through the Wine server.
constexpr int end_limit_ms = scaled_ms(10000);

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The Wine every run uses. A caller that has set Wine up already (test.sh sources tools/wine_env.sh and
// starts the prefix's server) passes WINEPREFIX and the rest down, and the runs share its server.
// Otherwise the suite takes a prefix of its own in the build folder through the same script, which
// makes it once (ten seconds or more) and keeps Wine quiet, never asking to download anything and never
// stopping in a debugger; like the script's wine_run, it ends a server of the prefix that draws on
// another display. ctest starts that prefix's server before the suite (support/windows_wine.sh). The children
// get the environment; the processes of a run are told from everything else on the machine by the prefix in
// theirs.
struct wine_session {
    std::string wine;
    std::string prefix;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string failure; // why Wine cannot be used; empty when it can

    wine_session() {
        wine = on_path("wine");
        if (wine.empty()) {
            failure = "wine is not installed";
            return;
        }
        prefix = environment_value("WINEPREFIX");
        if (!prefix.empty()) return;
        const std::string own = std::string(ZANTREL_BINARY_DIR) + "/windows_e2e/wineprefix";
        const std::string script = std::string(ZANTREL_SOURCE_DIR) + "/tools/wine_env.sh";
        // The script's wine_run without the run: the prefix made, and a server of another display ended.
        const std::string setup = R"sh(. "$1" >&2 || exit 1
shown=$WINEPREFIX/.zantrel-display
if [ "$(cat "$shown" 2>/dev/null)" != "display=${DISPLAY:-}" ]; then
    wine_stop
    echo "display=${DISPLAY:-}" >"$shown"
fi
for name in WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES; do
    echo "$name=$(printenv "$name")"
done)sh";
        const std::string command =
            "ZANTREL_WINEPREFIX='" + own + "' bash -c '" + setup + "' windows_e2e '" + script + "'";
        FILE* out = popen(command.c_str(), "r");
        if (!out) {
            failure = "cannot run " + script;
            return;
        }
        char line[4096];
        while (std::fgets(line, sizeof line, out)) {
            std::string entry(line);
            if (!entry.empty() && entry.back() == '\n') entry.pop_back();
            const auto equals = entry.find('=');
            if (equals == std::string::npos) continue;
            environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
            if (entry.substr(0, equals) == "WINEPREFIX") prefix = entry.substr(equals + 1);
        }
        if (pclose(out) != 0 || prefix != own) failure = script + " could not make the Wine prefix " + own;
    }
};

const wine_session& session() {
    static const wine_session wine;
    return wine;
}

// The programs the Windows build made for this suite: in the Windows test build named by
// ZANTREL_WINDOWS_TEST_BUILD, else in the build that made the exe.
std::string windows_test_programs() {
    std::string build = environment_value("ZANTREL_WINDOWS_TEST_BUILD");
    if (build.empty()) build = fs::path(environment_value("ZANTREL_WINDOWS_EXE")).parent_path().string();
    return build + "/tests/e2e";
}

// What a run left behind: the processes of its group, and the Windows processes of its Wine prefix,
// that have not ended. Wine's own (its server, and the programs of its system folder: services, the
// desktop, the boot-time set-up) are not the run's; they end with the server, or a few seconds after the
// last window, whoever started them.
std::vector<std::string> leftover_processes(pid_t group) {
    std::vector<std::string> found;
    const std::string marker = "WINEPREFIX=" + session().prefix;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        const std::string base = "/proc/" + std::to_string(pid);
        const std::string stat = read_whole_file(base + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
        std::error_code unreadable;
        const std::string image = fs::read_symlink(base + "/exe", unreadable).filename().string();
        std::string environment = read_whole_file(base + "/environ");
        for (char& c : environment)
            if (c == '\0') c = '\n';
        // The test runner and its shells carry the prefix too, but are no Wine processes.
        const bool of_the_prefix = image.rfind("wine", 0) == 0 &&
                                   ("\n" + environment).find("\n" + marker + "\n") != std::string::npos;
        if (getpgid(pid) != group && !of_the_prefix) continue;
        std::string command = read_whole_file(base + "/cmdline");
        for (char& c : command)
            if (c == '\0') c = ' ';
        if (image.rfind("wineserver", 0) == 0 || command.rfind("C:\\windows\\system32\\", 0) == 0) continue;
        found.push_back(std::to_string(pid) + " " + command);
    }
    closedir(proc);
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// A Windows program started under Wine, ended with whatever it left in its process group.
struct wine_run {
    display d;
    child_process child;

    // The windows of an earlier run go a moment after its process has ended, and a window of the same
    // title, even of the same X id, may then come from this run: the run starts once they are gone.
    wine_run(const std::string& exe, std::vector<std::string> arguments,
             const std::vector<std::string>& earlier_titles) {
        for (const auto& earlier : earlier_titles)
            EXPECT_TRUE(wait_window_gone(d, earlier, scaled_ms(10000)))
                << "a window " << earlier << " is left";
        spawn_options options;
        options.arguments = std::move(arguments);
        options.arguments.insert(options.arguments.begin(), exe);
        options.environment = session().environment;
        child = spawn(session().wine, options);
        EXPECT_GT(child.pid, 0);
    }
    ~wine_run() {
        kill_child(child);
        std::remove(child.stderr_path.c_str());
    }
    wine_run(const wine_run&) = delete;
    wine_run& operator=(const wine_run&) = delete;

    bool still_running(int for_ms) { return !wait_exit(child, for_ms).has_value(); }

    // Waits for the end after `action` (see end_after, which lets a held measurement go): the exit code,
    // and the processes the run left behind, once Wine has had a few seconds to take them down.
    void expect_end_with_0(const std::function<void()>& action, const std::string& how,
                           program_hold* hold = nullptr) {
        const program_end end = end_after(child, hold, action, end_limit_ms);
        ASSERT_TRUE(end.code.has_value()) << how << ": the program did not end";
        EXPECT_EQ(*end.code, 0) << how;
        std::printf("%s: exit code %d after %.0f ms\n", how.c_str(), *end.code, end.took_ms);
        std::vector<std::string> left;
        EXPECT_TRUE(
            eventually([&] { return (left = leftover_processes(child.group)).empty(); }, scaled_ms(5000)))
            << how << ": left behind:\n"
            << joined(left);
    }
};

// The benchmark under Wine: started, its window found (once titled) and given the keyboard. A held run's
// measurement is held from the start (see program_hold; Windows threads are Linux threads under Wine), so
// that it lasts as long as the test needs on any machine.
struct benchmark_run : wine_run {
    window_id window = 0;
    std::optional<program_hold> hold;

    explicit benchmark_run(bool held = false)
        : wine_run(environment_value("ZANTREL_WINDOWS_EXE"), {}, {title}) {
        if (held) hold.emplace(child.pid, start_limit_ms);
        const auto w = find_window(d, title, start_limit_ms);
        EXPECT_TRUE(w.has_value()) << "no window titled " << title << "; the program "
                                   << (still_running(0) ? "runs" : "has ended")
                                   << ", with this on standard error:\n"
                                   << child_stderr(child);
        if (!w) return;
        window = *w;
        give_keyboard(window);
    }

    // As a click would; Wine takes it up in its own time, and keys typed before that are lost.
    void give_keyboard(window_id w) {
        focus(d, w);
        EXPECT_TRUE(eventually([&] { return has_focus(d, w); }, scaled_ms(2000)))
            << "the window has no keyboard";
        pause_ms(200);
    }

    // Why the measurement could not be held; empty when it is.
    std::string unheld() const { return !hold ? "not asked to" : hold->held() ? "" : hold->failure(); }

    bool wait_size(int width, int height, int timeout_ms = scaled_ms(5000)) {
        return wait_client_size(d, window, width, height, timeout_ms);
    }
};

class windows_e2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (environment_value("ZANTREL_WINDOWS_EXE").empty())
            GTEST_SKIP() << "ZANTREL_WINDOWS_EXE names no Windows program to run";
        if (!display().connected()) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(fs::exists(environment_value("ZANTREL_WINDOWS_EXE")))
            << environment_value("ZANTREL_WINDOWS_EXE") << " does not exist";
        ASSERT_EQ(session().failure, "");
    }
};

} // namespace

TEST_F(windows_e2e,
       a_full_run_shows_the_result_waits_twice_for_a_key_and_alt_enter_cycles_back_to_where_it_was) {
    benchmark_run r;
    ASSERT_NE(r.window, 0u);
    EXPECT_TRUE(r.wait_size(640, 200)) << "the window did not take the 640 x 200 screen's size";
    const auto rows = wait_rows(r.d, r.window, result_shown, measurement_limit_ms);
    ASSERT_FALSE(rows.empty()) << "no result";
    std::printf("printed result: %s\n", rows[4].c_str());
    expect_result_screen(rows, false);
    EXPECT_TRUE(r.still_running(500)) << "the result must wait for a key";

    ASSERT_TRUE(key_tap(r.d, "a"));
    const auto prompted = wait_rows(r.d, r.window, prompt_shown, scaled_ms(5000));
    ASSERT_FALSE(prompted.empty()) << "a key did not bring the prompt";
    expect_result_screen(prompted, true);
    EXPECT_TRUE(r.still_running(500)) << "the prompt must wait for a new key";

    // Alt+Enter five times: stretched, the same smoothed, aspect kept (the 640 x 200 picture over the
    // whole width between black bars), the same smoothed, and back to the window.
    const point placed = screen_position(r.d, r.window);
    for (const full_screen_state& expected : full_screen_states) {
        tap_with(r.d, "Alt_L", "Return");
        expect_full_screen(r.d, r.window, expected, scaled_ms(5000));
        const point corner = screen_position(r.d, r.window);
        EXPECT_EQ(corner.x, 0) << expected.name;
        EXPECT_EQ(corner.y, 0) << expected.name;
    }
    tap_with(r.d, "Alt_L", "Return");
    EXPECT_TRUE(r.wait_size(640, 200)) << "the fifth Alt+Enter did not bring the window back";
    EXPECT_TRUE(wait_placed_at(r.d, r.window, placed, scaled_ms(5000)))
        << "the window is not where it was: " << screen_position(r.d, r.window).x << ","
        << screen_position(r.d, r.window).y << " instead of " << placed.x << "," << placed.y;
    const auto back = wait_rows(r.d, r.window, prompt_shown, scaled_ms(5000));
    ASSERT_FALSE(back.empty()) << "the prompt is not shown after five Alt+Enter presses";
    expect_result_screen(back, true);
    EXPECT_TRUE(r.still_running(300)) << "Alt+Enter must not answer the prompt";

    r.give_keyboard(r.window);
    r.expect_end_with_0([&] { key_tap(r.d, "space"); }, "key at the prompt");
}

TEST_F(windows_e2e, close_control_break_and_alt_f4_end_the_program_with_0_while_measuring_and_at_both_waits) {
    for (const ending& c : benchmark_endings) {
        SCOPED_TRACE(c.story);
        benchmark_run r(c.at == end_moment::measuring);
        ASSERT_NE(r.window, 0u);
        if (c.at == end_moment::measuring) {
            if (!r.unheld().empty())
                GTEST_SKIP() << "the end cannot be made sure to fall into the measurement: " << r.unheld();
            // The banner comes right after the measurement's start, which is held until the end is in.
            ASSERT_FALSE(wait_rows(r.d, r.window, measuring_shown, measurement_limit_ms).empty())
                << "the measurement did not start";
        } else {
            ASSERT_FALSE(wait_rows(r.d, r.window, result_shown, measurement_limit_ms).empty()) << "no result";
            if (c.at == end_moment::at_the_prompt) {
                ASSERT_TRUE(key_tap(r.d, "a"));
                ASSERT_FALSE(wait_rows(r.d, r.window, prompt_shown, scaled_ms(5000)).empty()) << "no prompt";
            }
            EXPECT_TRUE(r.still_running(300)) << "the program must wait for a key";
        }
        r.expect_end_with_0([&] { perform_end(r.d, r.window, c.by); }, c.story, r.hold ? &*r.hold : nullptr);
    }
}

TEST_F(windows_e2e, pause_holds_the_measurement_until_the_next_key_which_is_used_up) {
    // The measurement is held from the start until the Pause is in: the Pause goes once the banner shows,
    // right after the measurement's start, and the hold is let go a good while after it. A Pause the
    // window thread takes only after that may miss the measurement on a crowded machine and give a
    // printed time shorter than the pause; such a run is repeated. A pause that does not hold fails
    // every attempt.
    constexpr int held_ms = 2000;
    for (int attempt = 1;; ++attempt) {
        benchmark_run r(true);
        ASSERT_NE(r.window, 0u);
        if (!r.unheld().empty())
            GTEST_SKIP() << "the Pause cannot be made sure to fall into the measurement: " << r.unheld();
        ASSERT_FALSE(wait_rows(r.d, r.window, measuring_shown, measurement_limit_ms).empty())
            << "the measurement did not start";
        const double paused_at = now_ms();
        ASSERT_TRUE(key_tap(r.d, "Pause"));
        pause_ms(int(window_thread_lag_ms()));
        r.hold->release();
        const std::string shown = shown_while_paused(r.d, r.window, paused_at, held_ms);
        EXPECT_TRUE(r.still_running(0));
        ASSERT_TRUE(key_tap(r.d, "space")); // resumes, and is used up
        const double pause_ms_taken = now_ms() - paused_at;

        const auto rows = wait_rows(r.d, r.window, result_shown, measurement_limit_ms);
        ASSERT_FALSE(rows.empty()) << "no result";
        const double seconds = printed_seconds(rows[4]);
        std::printf("attempt %d: printed result with a %.0f ms pause: %s\n", attempt, pause_ms_taken,
                    rows[4].c_str());
        const bool included = seconds >= pause_ms_taken / 1000.0 - 0.2;
        if (!included && attempt < 3) continue;
        EXPECT_TRUE(included) << "the printed time must include the pause";
        EXPECT_EQ(shown, "") << "while paused the window showed a result, or no screen";
        expect_result_screen(rows, false);
        EXPECT_TRUE(r.still_running(500)) << "the key that resumed must not be queued";
        EXPECT_EQ(rows_of(r.d, r.window)[24], "");

        ASSERT_TRUE(key_tap(r.d, "b"));
        const auto prompted = wait_rows(r.d, r.window, prompt_shown, scaled_ms(5000));
        ASSERT_FALSE(prompted.empty()) << "a key did not bring the prompt";
        expect_result_screen(prompted, true);
        r.expect_end_with_0([&] { key_tap(r.d, "space"); }, "key at the prompt after a pause");
        return;
    }
}

TEST_F(windows_e2e, the_error_dialog_belongs_to_the_window_shows_the_error_and_both_answers_work) {
    const std::string programs = windows_test_programs();
    const std::string program = programs + "/error_dialog_program.exe";
    const std::string reader = programs + "/dialog_reader.exe";
    ASSERT_TRUE(fs::exists(program) && fs::exists(reader))
        << "no Windows test programs in " << programs
        << "; ZANTREL_WINDOWS_TEST_BUILD must name a Windows build with its tests";
    const std::string caption = "Unhandled Error #5";
    struct answer {
        const char* name;
        const char* key;
        bool goes_on;
    };
    // Return presses the default button; N is the No button's access key.
    const answer answers[] = {{"Yes", "Return", true}, {"No", "n", false}};
    for (const answer& a : answers) {
        SCOPED_TRACE(a.name);
        wine_run app(program, {}, {"Errors", "Errors went on", caption});
        const auto box = find_window(app.d, caption, start_limit_ms);
        const auto window = find_window(app.d, "Errors", start_limit_ms);
        ASSERT_TRUE(box && window) << "no dialog, or no window titled Errors";
        EXPECT_TRUE(eventually([&] { return transient_for(app.d, *box) == *window; }, scaled_ms(5000)))
            << "the dialog is not transient for the program's window";

        // What Windows knows of the box: its owner, the owner kept from input, above other windows
        // (system-modal), the message, and Yes as the default button.
        wine_run look(reader, {caption, std::to_string(scaled_ms(10000))}, {});
        const auto read = wait_exit(look.child, start_limit_ms);
        ASSERT_TRUE(read.has_value()) << "the dialog reader did not end";
        EXPECT_EQ(*read, 0) << "the dialog reader found no dialog";
        std::vector<std::string> facts;
        std::stringstream lines(child_stderr(look.child));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back(); // the C runtime's text mode
            if (line.find('=') != std::string::npos) facts.push_back(line);
        }
        const std::vector<std::string> expected = {
            "owner=Errors", "owner_enabled=0",
            "topmost=1",    "button=&Yes default",
            "button=&No",   "text=Line: 3 (in main module)\\nIllegal function call\\nContinue?",
        };
        EXPECT_EQ(facts, expected);

        // A user clicks the box, which gives it the keyboard, then answers.
        focus(app.d, *box);
        eventually([&] { return has_focus(app.d, *box); }, scaled_ms(2000));
        pause_ms(200);
        if (a.goes_on) {
            ASSERT_TRUE(key_tap(app.d, a.key));
            const auto went_on = find_window(app.d, "Errors went on", scaled_ms(10000));
            ASSERT_TRUE(went_on.has_value()) << "the program did not go on after Yes";
            // Without a window manager Wine waits two seconds for one before it lets a hidden box go.
            EXPECT_TRUE(wait_window_gone(app.d, caption, scaled_ms(10000)));
            EXPECT_TRUE(app.still_running(500));
            app.expect_end_with_0([&] { request_close(app.d, *went_on); }, "close request after Yes");
        } else {
            app.expect_end_with_0([&] { key_tap(app.d, a.key); }, "No in the error dialog");
            EXPECT_TRUE(wait_window_gone(app.d, caption, scaled_ms(10000))) << "the box outlived the program";
        }
    }
}
