// Screen modes and pages: set_screen_mode rebuilds the screen, moves the active and visual pages, and
// asks for the pause of frame production around a rebuild (core/production_requests.h).
#pragma once
#include "core/production_requests.h"

#include <atomic>
#include <cstdint>

namespace zantrel {

struct surface;

// Holds frame production when a producer may be running (auto_display and threads_started set) and the
// hold is not already taken; returns whether this call took it. Program thread only.
bool production_hold();
// Gives back a hold that production_hold took (taken = its result).
void production_release(bool taken);

// Non-zero while set_screen_mode runs (any thread). Start-up waits on it, see screen_rebuild_settle.
extern std::atomic<int32_t> screen_rebuild_active;

// Text size waiting for the next change to mode 0; -1 when nothing is pending.
extern int32_t pending_columns;
extern int32_t pending_rows;
extern int32_t pending_font;

// Soft-key label line: marked for a forced refresh by clears and mode changes (the line is never on).
extern int32_t soft_keys_force_refresh;
void soft_keys_refresh();

// passed: bit 0 mode, bit 1 colour switch, bit 2 active page, bit 3 visual page. A negative mode installs
// the image -mode as the screen. colour_switch and reserved are accepted and ignored.
void set_screen_mode(int32_t mode, int32_t colour_switch, int32_t active_page, int32_t visual_page,
                     int32_t reserved, int32_t passed);

// The destination's colours back to its mode's defaults.
void reset_colours(surface* s);

// Frame production may only start once no rebuild that skipped the hold is running. Start-up calls this
// after setting threads_started and before creating the housekeeping thread.
void screen_rebuild_settle();

// Start-up: the default 80 x 25 text screen, then default_screen_flag = 1.
void default_screen_init();

} // namespace zantrel
