// How the window follows the frame in windowed mode without fighting a window manager: the window asks
// for the frame's size once for each size it finds itself at, and a manager that keeps it at another size
// (maximised, tiled) is obeyed; the frame is then presented in that size like in any other. Pure logic.
#pragma once
#include <cstdint>

namespace zantrel {

struct window_follow {
    int32_t asked_from_width = -1; // the window's size when the frame's size was last asked for
    int32_t asked_from_height = -1;
    int32_t asked_width = -1; // the frame size asked for then
    int32_t asked_height = -1;
};

// True when the window should now ask for the frame's size: it has another size, and that size has not
// been answered by a request for this frame size already. Records the request.
bool follow_should_ask(window_follow& follow, int32_t frame_width, int32_t frame_height, int32_t window_width,
                       int32_t window_height);
// A reshape arrived; reaching the size asked for settles the request, so a later change of size is asked
// about again, even to a size seen before.
void follow_reshaped(window_follow& follow, int32_t window_width, int32_t window_height);

} // namespace zantrel
