// The benchmark's full-screen states as the end-to-end suites see them in its window's pixels: what
// Alt+Enter steps through, and a wait for each. Runs on a test's own thread; touches only the display
// and window it is given.
#pragma once
#include "probe.h"

namespace zantrel::e2e {

// What the window shows in full screen, from its pixels: the first row that is not black (the bars of
// the aspect-kept picture are black, and so is the screen behind the text) and whether the picture
// holds more than the screen's two colours, as a smoothed enlargement does.
struct picture_facts {
    probe::size area;
    int first_lit_row = -1;
    bool smoothed = false;
};
picture_facts look_at(probe::display& d, probe::window_id w);

// The size of the display's default screen.
probe::size screen_size(probe::display& d);

// Alt+Enter from the window: stretched, the same smoothed, aspect kept (the 640 x 200 picture over the
// whole width between black bars), the same smoothed; a fifth press brings the window back.
struct full_screen_state {
    const char* name;
    bool aspect_kept;
    bool smoothed;
};
inline constexpr full_screen_state full_screen_states[] = {{"stretched", false, false},
                                                           {"stretched and smoothed", false, true},
                                                           {"aspect kept", true, false},
                                                           {"aspect kept and smoothed", true, true}};

// Expects the window to show `expected` over the whole screen within timeout_ms; the failure tells what
// it showed last.
void expect_full_screen(probe::display& d, probe::window_id w, const full_screen_state& expected,
                        int timeout_ms);

} // namespace zantrel::e2e
