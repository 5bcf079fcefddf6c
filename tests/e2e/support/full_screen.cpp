// The benchmark's full-screen states read from its window's pixels (see full_screen.h). Runs on a test's
// own thread.
#include "full_screen.h"

#include "suite_helpers.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zantrel::e2e {

using namespace probe;

// Judges full screen by the window's pixels alone. expect_full_screen polls look_at, which reduces
// one read of the window to its size, first non-black row and whether it holds more than two
// colours, and compares these with the screen size and the expected state.
picture_facts look_at(display& d, window_id w) {
    const rgb_picture p = read_pixels(d, w);
    picture_facts facts;
    facts.area = {p.width, p.height};
    std::vector<uint32_t> colours;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)] & 0xFFFFFF;
            if (c != 0 && facts.first_lit_row < 0) facts.first_lit_row = y;
            // The third colour already settles smoothed, so collecting stops there and the search
            // never covers more than two entries.
            if (colours.size() <= 2 && std::find(colours.begin(), colours.end(), c) == colours.end())
                colours.push_back(c);
        }
    facts.smoothed = colours.size() > 2;
    return facts;
}

size screen_size(display& d) {
    Display* dpy = static_cast<Display*>(d.handle());
    return {DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
}

void expect_full_screen(display& d, window_id w, const full_screen_state& expected, int timeout_ms) {
    const size screen = screen_size(d);
    // The aspect-kept picture's black bar above it; a stretched one is lit from its top text row on.
    const int bar = (screen.height - screen.width * 200 / 640) / 2;
    picture_facts seen;
    const bool reached = eventually(
        [&] {
            seen = look_at(d, w);
            // On a 1024 x 768 screen the picture is 320 rows high and bar is 224: aspect kept
            // needs a first lit row of 223 or more, stretched one below 30. An all-black window
            // (-1) fits neither.
            const bool placed_right =
                seen.first_lit_row >= 0 && (expected.aspect_kept ? seen.first_lit_row >= bar - 1
                                                                 : seen.first_lit_row < screen.height / 25);
            return seen.area.width == screen.width && seen.area.height == screen.height && placed_right &&
                   seen.smoothed == expected.smoothed;
        },
        timeout_ms);
    EXPECT_TRUE(reached) << expected.name << ": " << seen.area.width << " x " << seen.area.height
                         << ", first lit row " << seen.first_lit_row << ", smoothed " << seen.smoothed;
}

} // namespace zantrel::e2e
