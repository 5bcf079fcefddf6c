// Full screen on displays of two monitors, each a private X server of the test's own: one 2560 × 1024
// Xvfb screen split into two 1280 × 1024 RandR monitors side by side with xrandr, bare and under openbox;
// two screens joined by Xinerama in a nested Xephyr; and weston with Xwayland. Alt+Enter's four
// presentations cover exactly the monitor that holds the window, at its corner; the fifth press puts the
// window back where it was, at its size, and round trip after round trip leaves it there. Under openbox
// the manager's frame comes back as it was.
#include "probe.h"
#include "process.h"
#include "window_manager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace zantrel::probe;

namespace {
const std::string display_program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/display_program";
const char* const xvfb_path = "/usr/bin/Xvfb";
const char* const xrandr_path = "/usr/bin/xrandr";
const char* const openbox_path = "/usr/bin/openbox";
const char* const xephyr_path = "/usr/bin/Xephyr";

struct rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const rect&) const = default;
};
std::string text_of(const rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

std::string text_of(const std::vector<long>& numbers) {
    std::string text;
    for (long n : numbers)
        text += (text.empty() ? "" : ",") + std::to_string(n);
    return text;
}

const rect left_monitor{0, 0, 1280, 1024};
const rect right_monitor{1280, 0, 1280, 1024};

template <typename condition> bool eventually(condition&& holds, int timeout_ms) {
    for (int waited = 0;; waited += 20) {
        if (holds()) return true;
        if (waited >= timeout_ms) return false;
        pause_ms(20);
    }
}

// An X server of the test's own, on the first display number nobody uses; ended with the object.
class private_server {
  public:
    // An Xvfb of one screen of the given size.
    private_server(int width, int height)
        : private_server(xvfb_path,
                         {"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"}, {}) {
    }
    // Any X server program, given the arguments after the display name and its environment.
    private_server(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment) {
        for (int number = 150; number < 250 && name_.empty(); ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (std::filesystem::exists(lock) || std::filesystem::exists(socket)) continue;
            spawn_options options;
            options.arguments = {":" + std::to_string(number)};
            options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
            options.arguments.insert(options.arguments.end(), {"-nolisten", "tcp", "-noreset"});
            options.environment = environment;
            server_ = spawn(program, options);
            if (server_.pid <= 0) return;
            const bool up = eventually(
                [&] { return std::filesystem::exists(socket) || wait_exit(server_, 0).has_value(); },
                scaled_ms(10000));
            if (up && server_.pid > 0) name_ = ":" + std::to_string(number);
        }
    }
    ~private_server() {
        if (server_.pid > 0) {
            kill(server_.pid, SIGTERM);
            if (!wait_exit(server_, scaled_ms(5000))) kill_child(server_);
        }
        std::remove(server_.stderr_path.c_str());
    }
    private_server(const private_server&) = delete;
    private_server& operator=(const private_server&) = delete;
    // ":N", or empty when no server could be started.
    const std::string& name() const { return name_; }
    // Runs a program on this display to its end; its exit code, or -1.
    int run(const std::string& path, const std::vector<std::string>& arguments) const {
        spawn_options options;
        options.arguments = arguments;
        options.environment = {{"DISPLAY", name_}};
        options.shell_prefix = "exec >/dev/null;"; // what it prints is no part of the test's output
        child_process child = spawn(path, options);
        const auto code = wait_exit(child, scaled_ms(10000));
        if (!code) kill_child(child);
        std::remove(child.stderr_path.c_str());
        return code.value_or(-1);
    }

  private:
    child_process server_;
    std::string name_;
};

// The RandR monitors the display has now.
std::vector<rect> randr_monitors(display& d) {
    auto* dpy = static_cast<Display*>(d.handle());
    std::vector<rect> monitors;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
    for (int i = 0; i < count; ++i)
        monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    if (info) XRRFreeMonitors(info);
    return monitors;
}

// The client area of the window on the screen.
rect client_rect(display& d, window_id w) {
    const point at = screen_position(d, w);
    const size s = client_size(d, w);
    return {at.x, at.y, s.width, s.height};
}

// _NET_FRAME_EXTENTS (left, right, top, bottom), empty when the manager set none.
std::vector<long> frame_extents(display& d, window_id w) {
    auto* dpy = static_cast<Display*>(d.handle());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> extents;
    if (XGetWindowProperty(dpy, Window(w), XInternAtom(dpy, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
        extents.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return extents;
}

// A run of the test program on the private display; killed if the test leaves it running.
struct program_run {
    child_process child;
    explicit program_run(const private_server& server) {
        spawn_options options;
        options.arguments = {"mode2"};
        options.environment = {{"DISPLAY", server.name()}};
        child = spawn(display_program, options);
    }
    ~program_run() {
        kill_child(child);
        std::remove(child.stderr_path.c_str());
    }
};

// Alt+Enter five times, round after round: the four full-screen presentations cover the monitor, the
// fifth press gives the window back its place and size. With frame extents given, the manager's frame
// must be the same after each round trip.
void round_trips(display& d, window_id w, const rect& monitor, const rect& before, int rounds,
                 const std::vector<long>& extents_before) {
    for (int round = 1; round <= rounds; ++round)
        for (int press = 1; press <= 5; ++press) {
            SCOPED_TRACE("round trip " + std::to_string(round) + ", Alt+Enter " + std::to_string(press));
            ASSERT_TRUE(key_chord(d, {"Alt_L"}, "Return"));
            const rect want = press == 5 ? before : monitor;
            const bool reached = eventually([&] { return client_rect(d, w) == want; }, scaled_ms(5000));
            ASSERT_TRUE(reached) << "the window is at " << text_of(client_rect(d, w)) << ", not at "
                                 << text_of(want);
            // The presentation changes within full screen move nothing: the window stays.
            pause_ms(150);
            ASSERT_EQ(text_of(client_rect(d, w)), text_of(want));
            if (press == 5 && !extents_before.empty()) {
                EXPECT_TRUE(
                    eventually([&] { return frame_extents(d, w) == extents_before; }, scaled_ms(2000)))
                    << "the frame's extents changed from " << text_of(extents_before) << " to "
                    << text_of(frame_extents(d, w));
            }
        }
}

class two_monitors : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(xvfb_path)) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(std::filesystem::exists(xrandr_path)) << "xrandr (x11-xserver-utils) is not installed";
        server = std::make_unique<private_server>(2560, 1024);
        ASSERT_FALSE(server->name().empty()) << "no private X server";
        d = std::make_unique<display>(server->name().c_str());
        ASSERT_TRUE(d->connected());
        // The first monitor takes over the screen's output, so that the output's own monitor (the whole
        // screen) goes away; the second is a monitor of no output, as a second head without RandR
        // outputs of its own would be.
        ASSERT_EQ(server->run(xrandr_path, {"--setmonitor", "left", "1280/339x1024/271+0+0", "screen"}), 0);
        ASSERT_EQ(server->run(xrandr_path, {"--setmonitor", "right", "1280/339x1024/271+1280+0", "none"}), 0);
        const std::vector<rect> monitors = randr_monitors(*d);
        ASSERT_EQ(monitors.size(), 2u);
        EXPECT_TRUE((monitors[0] == left_monitor && monitors[1] == right_monitor) ||
                    (monitors[1] == left_monitor && monitors[0] == right_monitor));
    }
    void TearDown() override {
        if (manager.pid > 0) {
            kill(manager.pid, SIGTERM);
            if (!wait_exit(manager, scaled_ms(5000))) kill_child(manager);
            std::remove(manager.stderr_path.c_str());
        }
        d.reset();
        server.reset();
    }
    void start_openbox() {
        if (!std::filesystem::exists(openbox_path)) GTEST_SKIP() << "openbox is not installed";
        spawn_options options;
        options.arguments = {"--sm-disable"};
        options.environment = {{"DISPLAY", server->name()}};
        manager = spawn(openbox_path, options);
        ASSERT_GT(manager.pid, 0);
        ASSERT_TRUE(eventually([&] { return ewmh_manager_ready(*d); }, scaled_ms(10000)))
            << "openbox did not start";
        ASSERT_TRUE(manager_shows_new_windows(*d, scaled_ms(10000))) << "openbox shows no new window";
    }
    std::unique_ptr<private_server> server;
    std::unique_ptr<display> d;
    child_process manager;
};
} // namespace

// With no manager: the window where it opened or moved to a place, then round trips.
void bare_round_trips(const private_server& server, display& d, std::optional<point> moved_to,
                      const rect& monitor) {
    program_run app(server);
    const auto w = find_window(d, "Display mode2", scaled_ms(20000));
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(eventually([&] { return client_rect(d, *w).width == 640; }, scaled_ms(10000)));
    if (moved_to) move_window(d, *w, moved_to->x, moved_to->y);
    const rect before = moved_to ? rect{moved_to->x, moved_to->y, 640, 200} : rect{-1, -1, 640, 200};
    ASSERT_TRUE(eventually([&] { return client_rect(d, *w) == before; }, scaled_ms(5000)))
        << "the window is at " << text_of(client_rect(d, *w));
    focus(d, *w);
    round_trips(d, *w, monitor, before, 3, {});
}

TEST_F(two_monitors, without_a_manager_full_screen_covers_the_windows_monitor_and_the_window_comes_back) {
    struct placement_case {
        const char* story;
        std::optional<point> moved_to; // none: where the program put it, (-1, -1)
        rect monitor;
    };
    for (const placement_case& c :
         {placement_case{"the window at the place it opened at", std::nullopt, left_monitor},
          placement_case{"the window moved onto the second monitor", point{1380, 100}, right_monitor}}) {
        SCOPED_TRACE(c.story);
        bare_round_trips(*server, *d, c.moved_to, c.monitor);
    }
}

// Two X screens joined by Xinerama in a nested server (Xephyr in the test's own Xvfb): RandR there knows
// the first screen alone, Xinerama knows both.
TEST(xinerama_screens, without_a_manager_full_screen_covers_the_windows_screen_and_the_window_comes_back) {
    if (!std::filesystem::exists(xvfb_path)) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(std::filesystem::exists(xephyr_path)) << "Xephyr (xserver-xephyr) is not installed";
    private_server outer(2600, 1100);
    ASSERT_FALSE(outer.name().empty()) << "no private X server";
    private_server nested(xephyr_path, {"+xinerama", "-screen", "1280x1024", "-screen", "1280x1024"},
                          {{"DISPLAY", outer.name()}});
    ASSERT_FALSE(nested.name().empty()) << "Xephyr did not start";
    display d(nested.name().c_str());
    ASSERT_TRUE(d.connected());
    bare_round_trips(nested, d, point{1380, 100}, right_monitor);
}

TEST_F(two_monitors,
       under_openbox_full_screen_covers_the_windows_monitor_and_the_frame_comes_back_unchanged) {
    start_openbox();
    if (IsSkipped() || HasFatalFailure()) return;
    struct placement_case {
        const char* story;
        std::optional<point> moved_to; // none: where openbox put it
        rect monitor;
    };
    for (const placement_case& c :
         {placement_case{"the window where openbox put it", std::nullopt, left_monitor},
          placement_case{"the window moved onto the second monitor", point{1380, 100}, right_monitor}}) {
        SCOPED_TRACE(c.story);
        program_run app(*server);
        const auto w = find_window(*d, "Display mode2", scaled_ms(20000));
        ASSERT_TRUE(w.has_value());
        ASSERT_TRUE(eventually([&] { return client_rect(*d, *w).width == 640 && has_focus(*d, *w); },
                               scaled_ms(10000)));
        ASSERT_TRUE(eventually([&] { return frame_extents(*d, *w).size() == 4; }, scaled_ms(5000)));
        if (c.moved_to) {
            move_window(*d, *w, c.moved_to->x, c.moved_to->y);
            ASSERT_TRUE(eventually([&] { return client_rect(*d, *w).x > 1280; }, scaled_ms(5000)))
                << "openbox did not move the window";
        }
        pause_ms(300);
        const rect before = client_rect(*d, *w);
        const std::vector<long> extents = frame_extents(*d, *w);
        ASSERT_EQ(before.width, 640);
        ASSERT_EQ(before.height, 200);
        round_trips(*d, *w, c.monitor, before, 3, extents);
    }
}

namespace {
const char* const weston_path = "/usr/bin/weston";
const char* const xwayland_path = "/usr/bin/Xwayland";
const rect weston_output{0, 0, 1024, 768};

// Weston's major version, from `weston --version`; 0 when unknown.
int weston_major_version() {
    spawn_options options;
    options.arguments = {"--version"};
    options.shell_prefix = "exec 1>&2;";
    child_process child = spawn(weston_path, options);
    wait_exit(child, scaled_ms(5000));
    const std::string said = child_stderr(child);
    std::remove(child.stderr_path.c_str());
    const size_t at = said.find("weston ");
    return at == std::string::npos ? 0 : std::atoi(said.c_str() + at + 7);
}

// Weston with its X11 back end in a window of the private server, drawing on the processor, and Xwayland
// as the X server the program sees; ended with the object.
class weston_session {
  public:
    explicit weston_session(const private_server& server) {
        runtime_dir_ =
            std::filesystem::temp_directory_path() / ("zantrel_weston_" + std::to_string(getpid()));
        std::filesystem::create_directories(runtime_dir_);
        std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
        log_ = (runtime_dir_ / "weston.log").string();
        spawn_options options;
        options.arguments = {"--backend=x11-backend.so",
                             "--use-pixman",
                             "--xwayland",
                             "--socket=zantrel-monitors",
                             "--width=" + std::to_string(weston_output.width),
                             "--height=" + std::to_string(weston_output.height),
                             "--idle-time=0",
                             "--log=" + log_};
        options.environment = {{"DISPLAY", server.name()}, {"XDG_RUNTIME_DIR", runtime_dir_.string()}};
        options.unset_environment = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
        weston_ = spawn(weston_path, options);
        // Weston names the display its Xwayland listens on in its log.
        const std::string marker = "xserver listening on display ";
        eventually(
            [&] {
                const std::string log = read_whole_file(log_);
                const size_t at = log.find(marker);
                if (at == std::string::npos) return wait_exit(weston_, 0).has_value();
                const size_t end = log.find_first_of("\r\n", at);
                if (end == std::string::npos) return false;
                x_display_ = log.substr(at + marker.size(), end - at - marker.size());
                return true;
            },
            scaled_ms(20000));
    }
    ~weston_session() {
        if (weston_.pid > 0) {
            kill(weston_.pid, SIGTERM);
            if (!wait_exit(weston_, scaled_ms(5000))) kill_child(weston_);
        }
        std::remove(weston_.stderr_path.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(runtime_dir_, ignored);
    }
    weston_session(const weston_session&) = delete;
    weston_session& operator=(const weston_session&) = delete;
    // Xwayland's display, ":N"; empty when weston did not start it.
    const std::string& x_display() const { return x_display_; }
    std::string log() const { return read_whole_file(log_); }

  private:
    std::filesystem::path runtime_dir_;
    std::string log_;
    child_process weston_;
    std::string x_display_;
};
} // namespace

TEST(weston_xwayland, full_screen_covers_westons_output_and_the_window_comes_back_at_its_size) {
    if (!std::filesystem::exists(xvfb_path)) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(std::filesystem::exists(weston_path)) << "weston is not installed";
    ASSERT_TRUE(std::filesystem::exists(xwayland_path)) << "Xwayland is not installed";
    private_server server(1280, 1024);
    ASSERT_FALSE(server.name().empty()) << "no private X server";
    weston_session weston(server);
    ASSERT_FALSE(weston.x_display().empty()) << "weston did not start Xwayland:\n" << weston.log();
    display d(weston.x_display().c_str());
    ASSERT_TRUE(d.connected()) << "no connection to Xwayland on " << weston.x_display();
    ASSERT_TRUE(eventually([&] { return ewmh_manager_ready(d); }, scaled_ms(10000)))
        << "weston's X window manager did not start";

    spawn_options options;
    options.arguments = {"mode2"};
    options.environment = {{"DISPLAY", weston.x_display()}};
    child_process app = spawn(display_program, options);
    const auto w = find_window(d, "Display mode2", scaled_ms(20000));
    ASSERT_TRUE(w.has_value()) << child_stderr(app);
    ASSERT_TRUE(eventually([&] { return client_rect(d, *w).width == 640; }, scaled_ms(10000)));
    pause_ms(300);
    focus(d, *w);
    const rect before = client_rect(d, *w);
    ASSERT_EQ(before.height, 200);
    // Weston 10 (Debian 12's) moves a window that leaves full screen up and left by its frame's shadow
    // margin on its own (its shell shifts the restored view by the change of the frame geometry) and
    // takes no position from an X client, so no program can keep its place there; from weston 11 on the
    // place is checked as everywhere else.
    const bool place_kept_by_weston = weston_major_version() >= 11;
    const int rounds = 3;
    for (int round = 1; round <= rounds; ++round)
        for (int press = 1; press <= 5; ++press) {
            SCOPED_TRACE("round trip " + std::to_string(round) + ", Alt+Enter " + std::to_string(press));
            ASSERT_TRUE(key_chord(d, {"Alt_L"}, "Return"));
            if (press < 5) {
                ASSERT_TRUE(eventually([&] { return client_rect(d, *w) == weston_output; }, scaled_ms(5000)))
                    << "the window is at " << text_of(client_rect(d, *w));
                pause_ms(300);
                ASSERT_EQ(text_of(client_rect(d, *w)), text_of(weston_output));
                continue;
            }
            ASSERT_TRUE(eventually(
                [&] {
                    const rect now = client_rect(d, *w);
                    return now.width == 640 && now.height == 200;
                },
                scaled_ms(5000)))
                << "the window is at " << text_of(client_rect(d, *w));
            pause_ms(300);
            const rect back = client_rect(d, *w);
            if (place_kept_by_weston) {
                EXPECT_EQ(text_of(back), text_of(before));
            } else {
                std::printf("round trip %d: window at %s, before %s (weston 10 moves it itself)\n", round,
                            text_of(back).c_str(), text_of(before).c_str());
            }
            focus(d, *w);
        }
    kill_child(app);
    std::remove(app.stderr_path.c_str());
}
