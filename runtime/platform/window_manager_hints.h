// What the program's window tells a window manager (ICCCM): its class names, "zantrel" / "Zantrel", and
// the one size it wants, so that a manager neither offers to resize it nor starts a resize fight.
// Window thread, on the window library's connection.
#pragma once
#include <cstdint>

namespace zantrel::platform {

// Makes sure the window carries its class names. The window library's windows get them, with size
// limits of their first size, before they are first shown; this is for a library that made its window
// some other way.
void window_identity_set(uintptr_t window);
// Minimum = maximum = width × height, the size the window wants; 0 × 0 lifts the limits (full screen).
void window_size_limits(uintptr_t window, int32_t width, int32_t height);

} // namespace zantrel::platform
