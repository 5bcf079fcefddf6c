// Small helpers the end-to-end suites share to drive a program's window: polling for a condition, a
// program found on PATH, a key typed with a modifier held, the window's size and place awaited. Runs on
// a test's own thread; touches only the display and windows it is given.
#pragma once
#include "probe.h"
#include "process.h"
#include "window_manager.h"

#include <string>

namespace zantrel::e2e {

// Polls a condition for up to timeout_ms.
template <typename condition> bool eventually(condition&& holds, int timeout_ms) {
    const double deadline = probe::now_ms() + timeout_ms;
    for (;;) {
        if (holds()) return true;
        if (probe::now_ms() >= deadline) return false;
        probe::pause_ms(20);
    }
}

// The first executable of that name on PATH; empty when there is none.
std::string on_path(const std::string& name);

// Holds the modifier while the key is tapped.
void tap_with(probe::display& d, const std::string& modifier, const std::string& key);

// Waits up to timeout_ms for the window's client area to take the given size.
bool wait_client_size(probe::display& d, probe::window_id w, int width, int height, int timeout_ms);
// Waits up to timeout_ms for the window's client area to stand at `where` on the screen.
bool wait_placed_at(probe::display& d, probe::window_id w, probe::point where, int timeout_ms);

} // namespace zantrel::e2e
