// Where a frame lands in the window: pixel for pixel in windowed mode, stretched or with its aspect kept
// (and black bars) in full screen. Pure arithmetic, no OpenGL.
#pragma once
#include "display/renderer.h"

#include <cstdint>

namespace zantrel {

constexpr int32_t bars_none = 0;
constexpr int32_t bars_left_right = 1;
constexpr int32_t bars_top_bottom = 2;

struct presentation_layout {
    int32_t target_x1, target_y1, target_x2, target_y2; // inclusive window pixels
    float frame_scale_x, frame_scale_y;                 // target size ÷ frame size
    int32_t smooth_scaling;                             // 1: linear filtering
    int32_t bar_mode;                                   // bars_none, bars_left_right, bars_top_bottom
};

// The target rectangle for a frame in a window of the given size under the full-screen mode in force.
presentation_layout layout_frame(int32_t frame_width, int32_t frame_height, int32_t window_width,
                                 int32_t window_height, int32_t fullscreen, int32_t smooth);

// The mapping draw_image_quad uses for a layout.
frame_mapping mapping_of(const presentation_layout& layout);

// The two margins beside the target, as window rectangles (inclusive). They are laid out in window pixels
// rather than mapped from frame space: mapped bars can reach one pixel into the frame and cover its edge.
struct bar_rects {
    window_rect margin[2];
};
bar_rects bars_of(const presentation_layout& layout, int32_t window_width, int32_t window_height);

// The mapping under which frame coordinates are window pixels.
frame_mapping identity_mapping();

} // namespace zantrel
