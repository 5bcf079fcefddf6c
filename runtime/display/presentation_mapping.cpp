// The frame-to-window layout: target rectangle, scales, filtering and the margins for the bars.
#include "display/presentation_mapping.h"

#include "core/presentation_requests.h"

namespace zantrel {

// Works out where a frame sits in the window and turns that into a mapping for drawing and margin
// rectangles for the bars. layout_frame tries the exact-size case first, then unscaled, stretched
// and aspect-kept, and takes the scales from the finished integer rectangle, so its rounding
// carries over into them. mapping_of and bars_of only read that layout, and no state is kept
// between calls. Window height and both frame sizes serve as divisors, so they must be above zero.
presentation_layout layout_frame(int32_t frame_width, int32_t frame_height, int32_t window_width,
                                 int32_t window_height, int32_t fullscreen, int32_t smooth) {
    presentation_layout l{};
    bool scale = fullscreen != fullscreen_windowed;
    bool keep = fullscreen == fullscreen_aspect_kept;
    l.smooth_scaling = scale ? smooth : 0;
    l.bar_mode = bars_none;
    if (frame_width == window_width && frame_height == window_height) {
        l.target_x1 = 0;
        l.target_y1 = 0;
        l.target_x2 = frame_width - 1;
        l.target_y2 = frame_height - 1;
        l.frame_scale_x = 1.0f;
        l.frame_scale_y = 1.0f;
        l.smooth_scaling = 0;
        return l;
    }
    float window_aspect = float(window_width) / float(window_height);
    float frame_aspect = float(frame_width) / float(frame_height);
    if (!scale) {
        // Windowed and not yet reshaped: unscaled at the top-left corner.
        l.target_x1 = 0;
        l.target_y1 = 0;
        l.target_x2 = frame_width - 1;
        l.target_y2 = frame_height - 1;
    } else if (!keep || window_aspect == frame_aspect) {
        l.target_x1 = 0;
        l.target_y1 = 0;
        l.target_x2 = window_width - 1;
        l.target_y2 = window_height - 1;
    } else if (window_aspect > frame_aspect) {
        // A 640 x 400 frame in a 1920 x 1080 window gives n = 1080 * 1.6 = 1728 and x1 = 960 - 864
        // = 96, so the target runs from 96 to 1823 at scale 2.7.
        int32_t n = int32_t(float(window_height) * frame_aspect);
        int32_t x1 = window_width / 2 - n / 2;
        l.target_x1 = x1;
        l.target_y1 = 0;
        l.target_x2 = x1 + n - 1;
        l.target_y2 = window_height - 1;
        l.bar_mode = bars_left_right;
    } else {
        int32_t n = int32_t(float(window_width) / frame_aspect);
        int32_t y1 = window_height / 2 - n / 2;
        l.target_x1 = 0;
        l.target_y1 = y1;
        l.target_x2 = window_width - 1;
        l.target_y2 = y1 + n - 1;
        l.bar_mode = bars_top_bottom;
    }
    // The corners are inclusive, hence the + 1.
    l.frame_scale_x = float(l.target_x2 - l.target_x1 + 1) / float(frame_width);
    l.frame_scale_y = float(l.target_y2 - l.target_y1 + 1) / float(frame_height);
    return l;
}

frame_mapping mapping_of(const presentation_layout& l) {
    frame_mapping m;
    m.target_x1 = l.target_x1;
    m.target_y1 = l.target_y1;
    m.scale_x = l.frame_scale_x;
    m.scale_y = l.frame_scale_y;
    return m;
}

bar_rects bars_of(const presentation_layout& l, int32_t window_width, int32_t window_height) {
    // With bars_none both margins stay 0, 0, 0, 0, which as inclusive corners still names one
    // pixel, so bar_mode has to be checked before they are drawn.
    bar_rects b{};
    if (l.bar_mode == bars_left_right) {
        b.margin[0] = {0, 0, l.target_x1 - 1, window_height - 1};
        b.margin[1] = {l.target_x2 + 1, 0, window_width - 1, window_height - 1};
    } else if (l.bar_mode == bars_top_bottom) {
        b.margin[0] = {0, 0, window_width - 1, l.target_y1 - 1};
        b.margin[1] = {0, l.target_y2 + 1, window_width - 1, window_height - 1};
    }
    return b;
}

frame_mapping identity_mapping() {
    return frame_mapping{};
}

} // namespace zantrel
