// The display end to end: a test program on the runtime shows known screens in a real window, and the
// window's pixels are read back and compared pixel for pixel with what the screen holds.
#include "window_probe/probe.h"
#include "window_probe/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

using namespace zantrel;

namespace {

const std::string program = std::string(ZANTREL_BINARY_DIR) + "/tests/e2e/display_program";

// The pattern the test program draws on its 640 × 200 screen (0 black, 1 white).
uint32_t pattern_colour(int x, int y) {
    return ((x / 4) * 7 + (y / 2) * 13) % 11 < 4 ? 0xFFFFFFu : 0x000000u;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

// A run of the test program with its message-box log, ended by a close request.
class display_run {
  public:
    explicit display_run(const std::string& scenario, const std::string& path = "")
        : log_("/tmp/display_e2e_boxes_" + std::to_string(getpid()) + "_" + scenario + path + ".log") {
        std::remove(log_.c_str());
        probe::spawn_options options;
        options.arguments = {scenario, log_};
        if (!path.empty()) options.arguments.push_back(path);
        child_ = probe::spawn(program, options);
    }
    ~display_run() {
        if (child_.pid > 0 && !exited_) probe::kill_child(child_);
        std::remove(log_.c_str());
    }
    bool started() const { return child_.pid > 0; }
    std::string boxes() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Asks the window to close and returns the exit code (-1 when the program did not end in time).
    int close(probe::display& d, probe::window_id w) {
        probe::request_close(d, w);
        auto code = probe::wait_exit(child_, probe::scaled_ms(15000));
        exited_ = code.has_value();
        if (code.value_or(-1) != 0)
            std::fprintf(stderr, "program said: %s\n", probe::child_stderr(child_).c_str());
        return code.value_or(-1);
    }
    bool still_running() { return !probe::wait_exit(child_, 0).has_value(); }

  private:
    std::string log_;
    probe::child_process child_;
    bool exited_ = false;
};

// Polls until the window has the size, or the time is up.
bool wait_size(probe::display& d, probe::window_id w, int width, int height, int timeout_ms) {
    double end = probe::now_ms() + timeout_ms;
    do {
        probe::size s = probe::client_size(d, w);
        if (s.width == width && s.height == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (probe::now_ms() < end);
    return false;
}

// The expected colour of a window pixel, or nothing when the pixel may go either way.
using expectation = std::function<std::optional<uint32_t>(int x, int y)>;

// Describes the first mismatch of the picture, or returns an empty string when every pixel is right.
std::string mismatch(const probe::rgb_picture& picture, const expectation& expected, int& checked) {
    checked = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::optional<uint32_t> want = expected(x, y);
            if (!want) continue;
            ++checked;
            uint32_t got = picture.pixels[size_t(y) * picture.width + x];
            if (got != *want)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + hex(got) +
                       ", expected " + hex(*want);
        }
    return {};
}

// Polls the window's pixels until they all meet the expectation; returns the last mismatch otherwise.
std::string wait_picture(probe::display& d, probe::window_id w, int width, int height,
                         const expectation& expected, int timeout_ms, int* checked_out = nullptr) {
    double end = probe::now_ms() + timeout_ms;
    std::string last = "no picture";
    do {
        probe::rgb_picture picture = probe::read_pixels(d, w);
        if (picture.width == width && picture.height == height) {
            int checked = 0;
            last = mismatch(picture, expected, checked);
            if (checked_out) *checked_out = checked;
            if (last.empty()) return last;
        } else {
            last = "window is " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (probe::now_ms() < end);
    return last;
}

expectation pattern_at_one_to_one() {
    return [](int x, int y) -> std::optional<uint32_t> { return pattern_colour(x, y); };
}

struct screen_size {
    int width, height;
};
screen_size root_size(probe::display& d) {
    auto* dpy = static_cast<Display*>(d.handle());
    return {DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
}

// The frame texel a nearest-filtered window pixel samples along one axis, or -1 when the sample point
// lies so close to a texel edge that rounding in the driver may go either way.
int sampled_texel(int window_offset, int target_size, int frame_size) {
    double u = 0.01 + (window_offset + 0.5) / target_size * (frame_size - 0.02);
    double fraction = u - std::floor(u);
    if (fraction < 0.003 || fraction > 0.997) return -1;
    return int(std::floor(u));
}

// Without a window manager the window opens at (-1, -1), partly off the screen, where its pixels cannot
// be read; a person would drag it into view, and so does the test.
void move_into_view(probe::display& d, probe::window_id w) {
    auto* dpy = static_cast<Display*>(d.handle());
    XMoveWindow(dpy, Window(w), 0, 0);
    XSync(dpy, False);
}

class display_e2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!d.connected()) GTEST_SKIP() << "no X display";
    }
    probe::display d;
};

TEST_F(display_e2e, the_start_up_text_screen_shows_its_characters_in_their_colours) {
    display_run run("text");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display text", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    move_into_view(d, *w);
    ASSERT_TRUE(wait_size(d, *w, 640, 400, probe::scaled_ms(10000)));

    // Row 1 holds yellow-on-blue text, row 3 grey-on-black text, row 25 three light red full blocks.
    auto expected = [](int x, int y) -> std::optional<uint32_t> {
        int column = x / 8, row = y / 16;
        if (row == 0 && column < 15) return std::nullopt; // glyphs: checked by reading the text below
        if (row == 2 && column >= 4 && column < 34) return std::nullopt;
        if (row == 24 && column >= 70 && column < 73) return 0xFF5555u;
        return 0x000000u;
    };
    int checked = 0;
    ASSERT_EQ(wait_picture(d, *w, 640, 400, expected, 10000, &checked), "");
    EXPECT_GT(checked, 600 * 380);

    const std::vector<std::string> rows = probe::steady_text(d, *w, 16);
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(probe::trim_right(rows[2]), "    0123456789 The quick brown fox");
    const probe::rgb_picture picture = probe::read_pixels(d, *w);
    ASSERT_EQ(picture.pixels.size(), size_t(640 * 400));
    // The first row's paper is blue, so every pixel there is blue paper or yellow ink.
    bool ink_seen = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 15 * 8; ++x) {
            uint32_t p = picture.pixels[size_t(y) * 640 + x];
            ASSERT_TRUE(p == 0x0000AAu || p == 0xFFFF55u) << x << "," << y << " is " << hex(p);
            ink_seen |= p == 0xFFFF55u;
        }
    EXPECT_TRUE(ink_seen);
    for (int y = 32; y < 48; ++y)
        for (int x = 32; x < 34 * 8; ++x) {
            uint32_t p = picture.pixels[size_t(y) * 640 + x];
            ASSERT_TRUE(p == 0x000000u || p == 0xAAAAAAu) << x << "," << y << " is " << hex(p);
        }
    // The first row alone, where blue is the paper, reads as its text.
    const auto first_row = probe::steady_reading(d, *w, [](const probe::rgb_picture& whole) {
        probe::rgb_picture first;
        first.width = 15 * 8;
        first.height = 16;
        if (whole.width < first.width || whole.height < first.height) return std::vector<std::string>{};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < first.width; ++x)
                first.pixels.push_back(whole.pixels[size_t(y) * size_t(whole.width) + size_t(x)]);
        return probe::screen_text(first, 16);
    });
    ASSERT_EQ(first_row.size(), 1u);
    EXPECT_EQ(probe::trim_right(first_row[0]), "ZANTREL DISPLAY");
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, text_printed_after_a_clear_that_followed_a_full_line_shows_on_the_first_row) {
    display_run run("clear_wrap");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display clear_wrap", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    move_into_view(d, *w);
    ASSERT_TRUE(wait_size(d, *w, 640, 400, probe::scaled_ms(10000)));
    // The character shows once a frame with it is up; everything else stays black.
    const auto first_row_written = [](const std::vector<std::string>& rows) {
        return !rows[0].empty() && rows[0] != probe::changing_row;
    };
    const std::vector<std::string> rows =
        probe::wait_steady_text(d, *w, first_row_written, probe::scaled_ms(10000), 16);
    ASSERT_EQ(rows.size(), 25u) << "nothing was printed on the first row";
    EXPECT_EQ(rows[0], "X");
    for (size_t row = 1; row < rows.size(); ++row)
        EXPECT_EQ(rows[row], "") << "row " << row + 1;
    auto expected = [](int x, int y) -> std::optional<uint32_t> {
        if (x < 8 && y < 16) return std::nullopt;
        return 0x000000u;
    };
    EXPECT_EQ(wait_picture(d, *w, 640, 400, expected, 1000), "");
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, a_mode_2_screen_gives_a_640_by_200_window_showing_every_pixel_in_its_palette_colour) {
    display_run run("mode2");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display mode2", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    move_into_view(d, *w);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
    EXPECT_EQ(wait_picture(d, *w, 640, 200, pattern_at_one_to_one(), 10000), "");
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, a_driver_refusing_the_frames_own_size_gets_a_padded_texture_drawn_just_the_same) {
    display_run run("padded");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display padded", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    move_into_view(d, *w);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
    EXPECT_EQ(wait_picture(d, *w, 640, 200, pattern_at_one_to_one(), 10000), "");
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, a_driver_refusing_padded_textures_too_gets_mipmaps_showing_the_picture_resampled) {
    display_run run("mipmapped");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display mipmapped", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    move_into_view(d, *w);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
    // The mipmap builder resamples a frame whose sides are not powers of two, so the picture comes back
    // blurred at the block edges: most pixels still fall clearly on their own side.
    auto near_pattern = [](const probe::rgb_picture& picture) {
        int right = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                uint32_t got = picture.pixels[size_t(y) * picture.width + x];
                bool white = ((got >> 8) & 255) > 127;
                right += white == (pattern_colour(x, y) != 0);
            }
        int total = picture.width * picture.height;
        return right >= total * 85 / 100
                   ? std::string()
                   : std::to_string(right) + " of " + std::to_string(total) + " pixels right";
    };
    std::string last = "no picture";
    for (double end = probe::now_ms() + 10000; probe::now_ms() < end;) {
        probe::rgb_picture picture = probe::read_pixels(d, *w);
        if (picture.width == 640 && picture.height == 200 && (last = near_pattern(picture)).empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(last, "");
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, a_window_resized_by_hand_is_reshaped_back_to_the_frame_size) {
    struct resize_case {
        const char* story;
        bool off_the_screen;
    };
    // Off the screen the window is not drawn, so it may keep the size it was given there until it is
    // back in view.
    for (const resize_case& c : {resize_case{"resized in view", false},
                                 resize_case{"resized wholly off the screen, then back in view", true}}) {
        SCOPED_TRACE(c.story);
        display_run run("mode2");
        ASSERT_TRUE(run.started());
        auto w = probe::find_window(d, "Display mode2", probe::scaled_ms(20000));
        ASSERT_TRUE(w);
        move_into_view(d, *w);
        ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
        auto* dpy = static_cast<Display*>(d.handle());
        if (c.off_the_screen)
            XMoveResizeWindow(dpy, Window(*w), -20, -286, 7, 5);
        else
            XResizeWindow(dpy, Window(*w), 900, 700);
        XSync(dpy, False);
        if (c.off_the_screen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            move_into_view(d, *w);
        }
        ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
        EXPECT_EQ(wait_picture(d, *w, 640, 200, pattern_at_one_to_one(), 10000), "");
        EXPECT_EQ(run.boxes(), "");
        EXPECT_EQ(run.close(d, *w), 0);
    }
}

TEST_F(display_e2e, full_screen_stretches_the_frame_over_the_whole_screen) {
    display_run run("stretched");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display stretched", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    screen_size screen = root_size(d);
    ASSERT_TRUE(wait_size(d, *w, screen.width, screen.height, probe::scaled_ms(10000)));
    move_into_view(d, *w);
    auto expected = [screen](int x, int y) -> std::optional<uint32_t> {
        int fx = sampled_texel(x, screen.width, 640), fy = sampled_texel(y, screen.height, 200);
        if (fx < 0 || fy < 0) return std::nullopt;
        return pattern_colour(fx, fy);
    };
    int checked = 0;
    EXPECT_EQ(wait_picture(d, *w, screen.width, screen.height, expected, 10000, &checked), "");
    EXPECT_GT(checked, screen.width * screen.height * 9 / 10);
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, full_screen_with_the_aspect_kept_centres_the_frame_between_black_bars) {
    display_run run("aspect");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display aspect", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    screen_size screen = root_size(d);
    ASSERT_TRUE(wait_size(d, *w, screen.width, screen.height, probe::scaled_ms(10000)));
    move_into_view(d, *w);
    // The frame's aspect (3.2) is wider than any usual screen's: full width, bars above and below.
    float frame_aspect = 640.0f / 200.0f;
    ASSERT_LT(float(screen.width) / float(screen.height), frame_aspect);
    int n = int(float(screen.width) / frame_aspect);
    int top = screen.height / 2 - n / 2;
    auto expected = [screen, n, top](int x, int y) -> std::optional<uint32_t> {
        if (y < top || y >= top + n) return 0x000000u; // the bars
        int fx = sampled_texel(x, screen.width, 640), fy = sampled_texel(y - top, n, 200);
        if (fx < 0 || fy < 0) return std::nullopt;
        return pattern_colour(fx, fy);
    };
    int checked = 0;
    EXPECT_EQ(wait_picture(d, *w, screen.width, screen.height, expected, 10000, &checked), "");
    EXPECT_GT(checked, screen.width * screen.height * 9 / 10);
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, leaving_full_screen_gives_the_window_its_frame_size_again) {
    display_run run("back");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display back", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
    move_into_view(d, *w);
    EXPECT_EQ(wait_picture(d, *w, 640, 200, pattern_at_one_to_one(), 10000), "");
    EXPECT_EQ(run.boxes(), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

// Shows the scenario's screen and returns the window's picture once it has settled.
probe::rgb_picture settled_picture(probe::display& d, const std::string& scenario, const std::string& path,
                                   int width, int height) {
    display_run run(scenario, path);
    auto w = probe::find_window(d, "Display " + scenario, probe::scaled_ms(20000));
    if (!w) return {};
    if (!wait_size(d, *w, width, height, probe::scaled_ms(10000))) return {};
    move_into_view(d, *w);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    probe::rgb_picture picture = probe::read_pixels(d, *w);
    run.close(d, *w);
    return picture;
}

TEST_F(display_e2e, leaving_unchanged_frames_undrawn_shows_the_same_picture_as_redrawing_them) {
    screen_size screen = root_size(d);
    struct picture_case {
        std::string scenario;
        int width, height;
    };
    for (const picture_case& c : {picture_case{"text", 640, 400}, picture_case{"mode2", 640, 200},
                                  picture_case{"aspect", screen.width, screen.height}}) {
        SCOPED_TRACE(c.scenario);
        probe::rgb_picture plain = settled_picture(d, c.scenario, "plain", c.width, c.height);
        probe::rgb_picture fast = settled_picture(d, c.scenario, "", c.width, c.height);
        ASSERT_EQ(plain.width, c.width);
        ASSERT_EQ(fast.width, c.width);
        EXPECT_TRUE(plain.pixels == fast.pixels);
    }
}

TEST_F(display_e2e, a_window_uncovered_again_shows_its_picture_again) {
    display_run run("mode2");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display mode2", probe::scaled_ms(20000));
    ASSERT_TRUE(w);
    move_into_view(d, *w);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
    ASSERT_EQ(wait_picture(d, *w, 640, 200, pattern_at_one_to_one(), 10000), "");
    // Another window covers ours for a while, then goes away.
    auto* dpy = static_cast<Display*>(d.handle());
    Window cover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 700, 300, 0, 0, 0x808080);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(dpy, cover, CWOverrideRedirect, &attributes);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    EXPECT_EQ(wait_picture(d, *w, 640, 200, pattern_at_one_to_one(), 2000), "");
    EXPECT_EQ(run.close(d, *w), 0);
}

TEST_F(display_e2e, frames_keep_up_with_a_program_that_switches_modes_and_draws_without_pause) {
    display_run run("stress");
    ASSERT_TRUE(run.started());
    auto w = probe::find_window(d, "Display stress done", probe::scaled_ms(60000));
    ASSERT_TRUE(w) << "the program did not finish its 10 s of drawing";
    EXPECT_TRUE(run.still_running());
    move_into_view(d, *w);
    ASSERT_TRUE(wait_size(d, *w, 640, 200, probe::scaled_ms(10000)));
    EXPECT_EQ(wait_picture(d, *w, 640, 200, pattern_at_one_to_one(), 10000), "");
    EXPECT_EQ(run.boxes(), "") << "no alert or error box";
    EXPECT_EQ(run.close(d, *w), 0);
}

} // namespace
