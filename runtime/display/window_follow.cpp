// The window's requests for the frame's size, one per size the window is found at.
#include "display/window_follow.h"

namespace zantrel {

bool follow_should_ask(window_follow& follow, int32_t frame_width, int32_t frame_height, int32_t window_width,
                       int32_t window_height) {
    if (frame_width == window_width && frame_height == window_height) return false;
    if (follow.asked_from_width == window_width && follow.asked_from_height == window_height &&
        follow.asked_width == frame_width && follow.asked_height == frame_height)
        return false;
    follow = {window_width, window_height, frame_width, frame_height};
    return true;
}

void follow_reshaped(window_follow& follow, int32_t window_width, int32_t window_height) {
    if (window_width == follow.asked_width && window_height == follow.asked_height) follow = {};
}

} // namespace zantrel
