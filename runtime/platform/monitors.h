// The screen as full screen needs it: the monitors the display is made of, whether a window manager
// takes full-screen requests, where the program's window is, and the two ways of putting it somewhere
// (through the manager, or moved by hand where no manager does it). Window thread.
#pragma once
#include <cstdint>

namespace zantrel::platform {

struct screen_rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

constexpr int32_t monitors_max = 16;
struct monitor_list {
    int32_t count = 0;
    screen_rect rects[monitors_max];
};

// The display's monitors: RandR monitors where the server has them (RandR 1.5), else the Xinerama
// screens (also where Xinerama knows more screens than RandR does, as when it joins several X screens),
// else the whole screen. Never empty while the display can be reached.
monitor_list display_monitors();

// True when a window manager runs that puts windows into full screen on request (EWMH).
bool manager_takes_full_screen();

// Where a window is: its client area in screen coordinates, and how far that area lies inside the
// top-level window holding it (a manager's frame; 0, 0 on a bare server).
struct window_place {
    screen_rect client;
    int32_t inset_x = 0, inset_y = 0;
};
window_place window_place_now(uintptr_t window);

// Moves and resizes the window's top-level as the request says (screen coordinates of the top-level's
// corner, the client's size), for a window no manager puts into full screen.
void window_move_resize(uintptr_t window, const screen_rect& request);

// Asks the manager to put the window into full screen or out of it.
void manager_full_screen(uintptr_t window, bool on);

// True once after the system took the window out of full screen by itself (a browser does on Escape);
// the window then goes back to its windowed state as if asked to. Window thread.
bool full_screen_left_by_system();

} // namespace zantrel::platform
